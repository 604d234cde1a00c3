print(later(2));
fn later(x) { x * 3 }
