print(1 + 2.5);
print(3 * 0.5);
print(7 / 2);
print(7 / 2.0);
print(-7 % 3);
print(2 ** 10);
print(2.0 ** 0.5 > 1.41);
