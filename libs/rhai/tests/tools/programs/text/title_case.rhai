fn title(s) {
    let words = s.split(" ");
    let out = [];
    for w in words {
        if w.len() == 0 { out.push(w); continue; }
        let first = w.sub_string(0, 1);
        let rest = w.sub_string(1);
        out.push(first.to_upper() + rest.to_lower());
    }
    out.reduce(|a, b| a + " " + b)
}
print(title("the QUICK brown fOX"));
print(title("a"));
