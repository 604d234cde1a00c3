fn depth(n) { if n == 0 { 0 } else { 1 + depth(n - 1) } }
print(depth(10));
print(depth(60));
print(depth(100));
