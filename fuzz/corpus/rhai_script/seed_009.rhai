let twice = |x| x * 2;
print(twice(21));
fn twice_fn(x) { x * 2 }
let g = Fn("twice_fn");
print(g(4));
