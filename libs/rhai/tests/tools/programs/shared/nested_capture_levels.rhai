let base = 100;
let outer = |x| { let inner = |y| base + x + y; inner.call(1) };
print(outer.call(10));
base = 0;
print(outer.call(10));
