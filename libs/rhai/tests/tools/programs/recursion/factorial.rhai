fn fact(n) { if n <= 1 { 1 } else { n * fact(n - 1) } }
for n in [0, 1, 5, 10, 20] { print(`${n}! = ${fact(n)}`); }
print(fact(21));
