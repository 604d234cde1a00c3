fn compose(f, g) { |x| f.call(g.call(x)) }
let inc = |x| x + 1;
let dbl = |x| x * 2;
let h = compose(inc, dbl);
print(h.call(5));
let k = compose(dbl, inc);
print(k.call(5));
let add = |a, b| a + b;
let add10 = add.curry(10);
print(add10.call(5));
print(add10);
print(type_of(add10));
let mul3 = Fn("mul").curry(3);
fn mul(a, b) { a * b }
print(mul3.call(7));
print(mul3.name);
