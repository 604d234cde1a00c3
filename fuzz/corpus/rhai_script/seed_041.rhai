const LIMIT = 10;
let outer = 5;
fn check(x) { x < global::LIMIT }
fn peek() { outer }
print(check(3));
peek()
