fn fib(n) { if n < 2 { n } else { fib(n - 1) + fib(n - 2) } }
let out = [];
for i in 0..15 { out.push(fib(i)); }
print(out);
