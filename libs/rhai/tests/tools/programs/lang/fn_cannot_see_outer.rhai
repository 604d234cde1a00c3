let outer = 5;
fn f() { outer }
print(f());
