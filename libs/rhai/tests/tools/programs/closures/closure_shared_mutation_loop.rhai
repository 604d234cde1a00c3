let fs = [];
let x = 1;
fs.push(|| x);
x = 2;
fs.push(|| x);
print(fs.map(|f| f.call()));
