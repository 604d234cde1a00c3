let u = ();
print(u ?? 5);
print(4 ?? 5);
print(2 in [1, 2, 3]);
print(9 !in [1, 2, 3]);
print("ell" in "hello");
print('z' in "hello");
print("a" in #{a: 1});
