fn double(x) { x * 2 }
fn grow() { this += 1; }
print(5.double());
let n = 1;
n.grow();
print(n);
