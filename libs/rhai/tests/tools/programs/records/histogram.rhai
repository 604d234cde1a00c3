let data = [1, 3, 3, 2, 5, 3, 1, 4, 5, 5, 5];
let counts = [];
counts.pad(6, 0);
for d in data { counts[d] += 1; }
for i in 1..counts.len() {
    let bar = "";
    for k in 0..counts[i] { bar += "#"; }
    print(`${i} | ${bar} (${counts[i]})`);
}
