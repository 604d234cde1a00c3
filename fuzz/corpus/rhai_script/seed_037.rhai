fn f() { "none" }
fn f(a) { "one " + a }
fn f(a, b) { "two " + a + b }
print(f());
print(f(1));
print(f(1, 2));
fn fact(n) { if n <= 1 { 1 } else { n * fact(n - 1) } }
print(fact(20));
