let parts = [];
for i in 1..=5 {
    parts.push(`item${i}`);
}
let s = "";
for (p, i) in parts {
    if i > 0 { s += ", "; }
    s += p;
}
print(s);
print(s.len());
print(s.split(", ").len());
