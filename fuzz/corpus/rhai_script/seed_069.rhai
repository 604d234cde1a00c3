print(6 & 3);
print(6 | 3);
print(6 ^ 3);
print(-16 >> 2);
print(1 << -1);
