fn a(x) { b(x) }
fn b(x) { c(x) }
fn c(x) { 1 / x }
print(a(1));
print(a(0));
