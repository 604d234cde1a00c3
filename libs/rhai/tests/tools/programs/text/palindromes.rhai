fn is_pal(s) {
    let t = "";
    for c in s.to_lower().chars() {
        if c.is_alphabetic() { t.append(c); }
    }
    let r = t.chars().reverse();
    t == r
}
for s in ["Racecar", "A man, a plan, a canal: Panama", "hello", ""] {
    print(`${s} -> ${is_pal(s)}`);
}
