let cols = [["Name", "Score"], ["alice", 93.5], ["bob", 7], ["christina", 100.0]];
for r in cols {
    let a = r[0].to_string();
    let b = r[1].to_string();
    a.pad(12, ' ');
    let lead = "";
    lead.pad(8 - b.len(), '.');
    print(a + lead + b);
}
