fn gcd(a, b) { if b == 0 { a.abs() } else { gcd(b, a % b) } }
fn lcm(a, b) { a / gcd(a, b) * b }
print(gcd(48, 18));
print(gcd(-48, 18));
print(lcm(4, 6));
print([12, 18, 24].reduce(|a, b| gcd(a, b)));
