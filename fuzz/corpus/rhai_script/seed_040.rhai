fn change(a) { a.push(99); a }
let x = [1];
let y = change(x);
print(x);
print(y);
