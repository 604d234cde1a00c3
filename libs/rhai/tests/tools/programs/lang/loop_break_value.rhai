let n = 0;
let r = loop { n += 1; if n * n > 50 { break n; } };
print(r);
let w = while n < 3 { n += 1; };
print(w);
