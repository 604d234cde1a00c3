fn square(x) { x * x }
let f = Fn("square");
print(f.call(9));
print(f);
print(f.name);
print(f.is_anonymous);
let g = |x| x;
print(g.is_anonymous);
print(call(f, 3));
print([1, 2, 3].map(f));
print([1, 2, 3].map("square"));
print([1, -2].map(Fn("abs")));
try { Fn("no_such").call(1); } catch (e) { print(e); }
