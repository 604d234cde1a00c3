fn adder(n) { |x| x + n }
let adders = [adder(1), adder(10), adder(100)];
print(adders.map(|f| f.call(5)));
fn twice(f) { |x| f.call(f.call(x)) }
print(twice(adder(3)).call(0));
print(twice(twice(adder(1))).call(0));
