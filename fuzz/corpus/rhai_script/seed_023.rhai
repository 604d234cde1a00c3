print(42 == 42.0);
print(1 < 1.5);
print(2.0 != 2);
