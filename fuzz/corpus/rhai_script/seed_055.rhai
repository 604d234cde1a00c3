print(2.0);
print(2);
print(1.5e3);
print(2.5E-3);
print(1e20);
print(1.5e-7);
print(0.1 + 0.2);
print(-0.5);
