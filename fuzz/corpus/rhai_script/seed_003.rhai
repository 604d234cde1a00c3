let fs = [];
for i in 0..3 { fs.push(|| i * 10); }
print(fs.map(|f| f.call()));
