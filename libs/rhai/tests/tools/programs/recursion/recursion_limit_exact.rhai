fn down(n) { if n == 0 { "bottom" } else { down(n - 1) } }
print(down(63));
print(down(64));
