let a = [1, 2, 0, 4];
try { print(a.map(|x| 10 / x)); } catch (e) { print(e); }
print(a.map(|x| 10 / x));
