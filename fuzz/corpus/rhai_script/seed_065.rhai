print(1 < 2 && 2 < 3);
print(true || false && false);
print(!true || true);
print(1 + 1 == 2);
print(3 > 2 == true);
