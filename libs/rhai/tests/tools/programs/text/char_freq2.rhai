let s = "mississippi";
let freq = #{};
for c in s.chars() {
    let k = c.to_string();
    freq[k] = (freq[k] ?? 0) + 1;
}
let pairs = [];
for k in freq.keys() { pairs.push([k, freq[k]]); }
pairs.sort(|a, b| if a[1] == b[1] { if a[0] < b[0] { -1 } else { 1 } } else { b[1] - a[1] });
for p in pairs { let bar = ""; bar.pad(p[1], '*'); print(`${p[0]}: ${bar}`); }
