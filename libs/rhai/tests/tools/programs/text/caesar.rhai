fn shift_char(c, k) {
    let n = c.to_int();
    if n >= 97 && n <= 122 { return ((n - 97 + k) % 26 + 97).to_char(); }
    if n >= 65 && n <= 90 { return ((n - 65 + k) % 26 + 65).to_char(); }
    c
}
fn caesar(s, k) {
    let out = "";
    for c in s.chars() { out += shift_char(c, k); }
    out
}
let secret = caesar("Hello, World!", 3);
print(secret);
print(caesar(secret, 23));
