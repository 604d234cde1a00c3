let a = [];
for x in range(1, 21) { a.push(x); }
let r = a.filter(|x| x % 3 == 0).map(|x| x * x).reduce(|s, x| s + x, 0);
print(r);
print(a.some(|x| x > 19));
print(a.all(|x| x > 0));
print(a.find(|x| x * x > 50));
print(a.find_map(|x| if x > 5 { `big ${x}` } else { () }));
print(a.index_of(|x| x == 10));
print(a.reduce_rev(|s, x| s + x.to_string(), ""));
