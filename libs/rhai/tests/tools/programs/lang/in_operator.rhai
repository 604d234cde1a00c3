print("ell" in "hello");
print('h' in "hello");
print("a" in #{a: 1});
print("b" in #{a: 1});
print(2 in [1, 2, 3]);
print([2] in [[1], [2]]);
print("x" !in ["x", "y"]);
