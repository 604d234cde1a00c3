let fs = [];
for i in 0..3 { fs.push(|| i * 10); }
for f in fs { print(f.call()); }
let gs = [];
let j = 0;
while j < 3 { let k = j; gs.push(|| k); j += 1; }
print(gs.map(|g| g.call()));
