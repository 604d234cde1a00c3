fn mean(a) { a.reduce(|s, x| s + x, 0) / a.len() }
print(mean([1, 2, 3, 4]));
print(mean([1.5, 2, 3]));
