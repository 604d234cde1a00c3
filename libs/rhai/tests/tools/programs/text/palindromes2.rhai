fn clean(s) {
    let t = "";
    for c in s.to_lower().chars() {
        let n = c.to_int();
        if (n >= 97 && n <= 122) || (n >= 48 && n <= 57) { t += c; }
    }
    t
}
fn is_pal(s) {
    let t = clean(s);
    let n = t.len();
    for i in 0..n / 2 {
        if t[i] != t[n - 1 - i] { return false; }
    }
    true
}
for s in ["Racecar", "A man, a plan, a canal: Panama", "hello", "", "12321"] {
    print(`${s} -> ${is_pal(s)}`);
}
