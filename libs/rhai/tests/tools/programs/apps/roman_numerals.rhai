fn to_roman(n) {
    let vals = [1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1];
    let syms = ["M", "CM", "D", "CD", "C", "XC", "L", "XL", "X", "IX", "V", "IV", "I"];
    let out = "";
    for i in 0..vals.len() { while n >= vals[i] { out += syms[i]; n -= vals[i]; } }
    out
}
fn from_roman(s) {
    let v = #{I: 1, V: 5, X: 10, L: 50, C: 100, D: 500, M: 1000};
    let total = 0;
    for i in 0..s.len() {
        let cur = v[s[i].to_string()];
        let nxt = if i + 1 < s.len() { v[s[i + 1].to_string()] } else { 0 };
        total += if cur < nxt { -cur } else { cur };
    }
    total
}
for n in [1, 4, 9, 14, 40, 90, 400, 1994, 2024, 3999] { let r = to_roman(n); print(`${n} = ${r} = ${from_roman(r)}`); }
