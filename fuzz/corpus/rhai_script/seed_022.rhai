let n = 0;
for i in range(0, 300000, 2) { n += 1; }
print(n);
for i in range(10, 0, -4) { print(i); }
print(range(0, 5, 2));
