let words = ["listen", "silent", "enlist", "google", "gooegl", "cat", "act", "tac", "dog"];
let groups = #{};
for w in words {
    let cs = w.to_chars();
    cs.sort();
    let key = "";
    for c in cs { key += c; }
    if key in groups { groups[key].push(w); } else { groups[key] = [w]; }
}
for k in groups.keys() { if groups[k].len() > 1 { print(groups[k]); } }
