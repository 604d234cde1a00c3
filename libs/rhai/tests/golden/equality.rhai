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
--- values of different types compare false, and unequal
print("a" < 1);
print(true > 42);
print("42" < 42);
print(() >= 0);
print('x' <= 100);
print(1 != "1");
print([1] == 1);
let n = 0;
for x in [1, 'x', "a", 2.5, true, ()] { if x > 100 { n += 1 } }
print(n);
===
false
false
false
false
false
true
false
0
--- ordering values of one type without an order is an error
[1] < [2]
===
error: Function not found: < (array, array) (line 1, position 5)
--- strings and chars order
print("abc" < "abd");
print('a' < 'b');
print("B" < "a");
===
true
true
true
