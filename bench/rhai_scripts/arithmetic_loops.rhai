// Integer and float arithmetic in while and for loops.
let x = 0;
let y = 0.0;
let i = 0;
while i < 800000 {
    x = (x + i * 3) % 1000003;
    y += 0.5;
    i += 1;
}
for k in 0..800000 { x ^= k; }
print(x);
print(y);
