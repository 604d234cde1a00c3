let items = ["x", "y", "z"];
for mask in 0..(1 << items.len()) {
    let s = [];
    for i in 0..items.len() { if (mask >> i) & 1 == 1 { s.push(items[i]); } }
    print(`${mask.to_binary()}: ${s}`);
}
