fn fact(n) { if n <= 1 { 1.0 } else { n * fact(n - 1) } }
for n in [5, 20, 21, 25, 30, 60] { print(`${n}! = ${fact(n)}`); }
