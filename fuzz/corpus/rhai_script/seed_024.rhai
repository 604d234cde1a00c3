print("1" == 1);
print(() == false);
print([1] == "[1]");
print('a' == "a");
print(#{} != []);
