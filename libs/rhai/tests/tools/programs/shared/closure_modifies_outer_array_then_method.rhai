let xs = [];
let add = |v| xs.push(v);
add.call(3); add.call(1); add.call(2);
xs.sort();
print(xs);
print(xs.map(|x| x * 10));
print(xs.len());
