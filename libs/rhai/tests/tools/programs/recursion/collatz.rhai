fn collatz(n) { let steps = 0; while n != 1 { n = if n % 2 == 0 { n / 2 } else { 3 * n + 1 }; steps += 1; } steps }
let best = 0; let arg = 0;
for i in 1..30 { let s = collatz(i); if s > best { best = s; arg = i; } }
print(`${arg} takes ${best} steps`);
