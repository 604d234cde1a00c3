fn strip(s) {
    let out = "";
    let inside = false;
    for c in s.chars() {
        if c == '<' { inside = true; }
        else if c == '>' { inside = false; }
        else if !inside { out.append(c); }
    }
    out
}
print(strip("<p>Hello <b>bold</b> world</p>"));
print(strip("no tags"));
print(strip("<<>>"));
