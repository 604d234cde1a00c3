fn bins(n) { if n == 0 { [""] } else { let s = bins(n - 1); s.map(|x| x + "0") + s.map(|x| x + "1") } }
print(bins(3));
