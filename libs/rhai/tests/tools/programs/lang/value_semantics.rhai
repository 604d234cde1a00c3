let a = [1, 2];
let b = a;
b.push(3);
print(a);
print(b);
fn modify(arr) { arr.push(99); arr }
let c = modify(a);
print(a);
print(c);
a.push(4);
print(a);
