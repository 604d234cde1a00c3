fn apply_n(f, n, x) { if n == 0 { x } else { apply_n(f, n - 1, f.call(x)) } }
print(apply_n(|v| v * 2, 10, 1));
print(apply_n(|s| s + "!", 3, "hi"));
