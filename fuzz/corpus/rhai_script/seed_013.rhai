for (c, i) in "héllo" { if i < 2 { print(`${i}:${c}`); } }
for x in [10, 20] { print(x); }
for i in 3..=4 { print(i); }
for i in range(0, 10, 4) { print(i); }
