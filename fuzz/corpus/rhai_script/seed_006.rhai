let a = [1];
let f = || a.len();
a.push(2);
print(f.call());
