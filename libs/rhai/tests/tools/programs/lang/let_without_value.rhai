let x;
print(x);
print(type_of(x));
x = 5;
print(x);
