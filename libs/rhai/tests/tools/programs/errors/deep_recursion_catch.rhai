fn depth(n) { if n == 0 { 0 } else { 1 + depth(n - 1) } }
try { print(depth(200)); } catch (e) { print("caught"); print(e); }
print("after");
