let v = 1.0;
for i in 0..70 { if i % 10 == 0 { print(`2^${i} = ${v}`); } v *= 2.0; }
