--- numbers compare across kinds
print(42 == 42.0);
print(1 < 1.5);
print(2.0 != 2);
===
true
true
false
--- different kinds compare unequal without error
print("1" == 1);
print(() == false);
print([1] == "[1]");
print('a' == "ab");
print(#{} != []);
===
false
false
false
false
true
--- containers compare by value
print([1, [2, "x"]] == [1, [2, "x"]]);
print(#{a: 1, b: [2]} == #{b: [2], a: 1});
print([1, 2] == [1, 2.0]);
print([1, 2] == [2, 1]);
===
true
true
true
false
--- ordering of mismatched kinds is an error
"a" < 1
===
error: Function not found: < (string, i64) (line 1, position 5)
--- strings and chars order
print("abc" < "abd");
print('a' < 'b');
print("B" < "a");
===
true
true
true
