fn is_big(x) { x > 10 }
let a = [5, 15, 25, 1];
print(a.filter("is_big"));
print(a.filter(Fn("is_big")));
print(a.map(|x| is_big(x)));
print(a.some("is_big"));
