print(1 + 2 * 3);
print((1 + 2) * 3);
print(2 ** 3 ** 2);
print(-2 ** 2);
print(10 - 4 - 3);
print(1 << 2 + 1);
