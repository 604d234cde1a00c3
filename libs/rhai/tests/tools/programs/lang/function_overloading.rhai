fn area(r) { 3 * r * r }
fn area(w, h) { w * h }
fn area(a, b, c) { let s = (a + b + c) / 2.0; (s * (s - a) * (s - b) * (s - c)).sqrt() }
print(area(2));
print(area(2, 3));
print(area(3.0, 4.0, 5.0));
