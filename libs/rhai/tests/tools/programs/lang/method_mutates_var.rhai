let s = "hello";
s.make_upper();
print(s);
let arr = [3, 1, 2];
arr.sort();
print(arr);
let n = 5;
fn double() { this *= 2; }
n.double();
print(n);
