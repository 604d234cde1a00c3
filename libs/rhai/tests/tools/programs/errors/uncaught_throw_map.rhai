fn check(x) { if x < 0 { throw #{msg: "negative", value: x}; } x }
print(check(3));
print(check(-3));
