fn add(a, b) { a + b }
let f = Fn("add");
print(f.call(1, 2));
let g = f.curry(10);
print(g.call(5));
print(call(g, 1));
print(f.name);
print(f);
let anon = |x| x;
print(anon.is_anonymous);
print(f.is_anonymous);
