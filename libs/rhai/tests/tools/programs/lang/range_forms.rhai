for i in range(0, 10, 3) { print(i); }
for i in range(10, 0, -4) { print(i); }
for i in 5..=7 { print(i); }
for i in 3..1 { print("never"); }
print((1..10).contains(5));
print(5 in 1..10);
print(10 in 1..10);
print(10 in 1..=10);
let r = 2..6;
print(r.start + r.end);
print(r.len());
