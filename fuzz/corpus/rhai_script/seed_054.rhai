print(0xff);
print(0o17);
print(0b1010);
print(1_000_000);
print(0xFF_FF);
