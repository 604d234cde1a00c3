print("apple" < "banana");
print("Apple" < "apple");
print("a" == 'a');
print("abc" > "abd");
print("" < "a");
print("10" < "9");
print(['a', 'b'] == ['a', 'b']);
