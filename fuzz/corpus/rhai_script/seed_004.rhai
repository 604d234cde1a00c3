let base = 100;
let outer = |a| { let inner = |b| base + a + b; inner.call(1) };
print(outer.call(10));
