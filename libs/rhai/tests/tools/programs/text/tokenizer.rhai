fn tokens(src) {
    let out = [];
    let cur = "";
    for c in src.chars() {
        if c == ' ' {
            if cur != "" { out.push(cur); cur = ""; }
        } else if "+-*/()".contains(c) {
            if cur != "" { out.push(cur); cur = ""; }
            out.push(c.to_string());
        } else {
            cur += c;
        }
    }
    if cur != "" { out.push(cur); }
    out
}
print(tokens("12 + 3*(4 - 1)/x"));
print(tokens(""));
print(tokens("abc"));
