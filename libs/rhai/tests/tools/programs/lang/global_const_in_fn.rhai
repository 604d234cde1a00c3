const RATE = 0.2;
const NAMES = ["a", "b"];
fn tax(x) { x * global::RATE }
fn first() { global::NAMES[0] }
print(tax(100.0));
print(first());
