fn acronym(s) {
    let out = "";
    for w in s.split(" ") {
        if w.len() > 0 { out += w[0].to_upper(); }
    }
    out
}
print(acronym("portable network graphics"));
print(acronym("as soon as possible"));
print(acronym(""));
