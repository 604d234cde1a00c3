let a = [1, 2, 3];
print(a[-1]);
print(a[0]);
let s = "abc";
print(s[-1]);
a[-2] = 20;
print(a);
try { a[3] } catch (e) { print(e) }
