let t = timestamp();
print(type_of(t));
let e = t.elapsed;
print(type_of(e));
print(e >= 0.0);
print(type_of(timestamp() - t));
