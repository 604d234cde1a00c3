// Chains of map, filter and reduce with closures that capture variables.
let base = [];
for i in 0..40000 { base.push(i); }
let k = 3;
let total = 0;
for round in 0..5 {
    let r = base.map(|x| x * k + round).filter(|x| x % 2 == 0).reduce(|s, x| s + x, 0);
    total += r;
}
print(total);
