print("abc" < "abd");
print('a' < 'b');
print("B" < "a");
