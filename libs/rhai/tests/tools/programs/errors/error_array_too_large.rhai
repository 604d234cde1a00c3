let a = [];
for i in 0..200000 { a.push(i); }
print(a.len());
