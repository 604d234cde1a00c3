let x = 1.0;
for i in 0..12 { print(x); x *= 1000.0; }
let y = 1.0;
for i in 0..12 { print(y); y /= 1000.0; }
