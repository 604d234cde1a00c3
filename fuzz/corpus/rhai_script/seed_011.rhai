let out = [];
for i in 0..10 {
    if i % 2 == 0 { continue; }
    if i > 7 { break; }
    out.push(i);
}
print(out);
let n = 0;
loop { n += 1; if n == 3 { break; } }
print(n);
let w = 0;
while w < 5 { w += 2; }
print(w);
let d = 10;
do { d -= 1; } until d < 8;
print(d);
