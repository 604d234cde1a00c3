fn rle(s) {
    if s == "" { return ""; }
    let out = "";
    let prev = s[0];
    let n = 0;
    for c in s.chars() {
        if c == prev { n += 1; } else { out += `${n}${prev}`; prev = c; n = 1; }
    }
    out += `${n}${prev}`;
    out
}
fn unrle(s) {
    let out = "";
    let num = 0;
    for c in s.chars() {
        if c.is_digit() { num = num * 10 + (c.to_int() - 48); }
        else { for i in 0..num { out += c; } num = 0; }
    }
    out
}
let e = rle("aaabccddddde");
print(e);
print(unrle(e));
print(rle(""));
