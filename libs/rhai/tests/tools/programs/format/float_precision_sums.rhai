let s = 0.0;
for i in 0..10 { s += 0.1; }
print(s);
print(s == 1.0);
print((s - 1.0).abs() < 1e-9);
let t = 0.0;
for i in 1..=100 { t += 1.0 / i; }
print(t);
print(1.0 - 0.9);
print(100.0 * 1.1);
print(3.0 * 1.1);
