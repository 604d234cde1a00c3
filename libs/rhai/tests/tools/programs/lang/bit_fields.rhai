let flags = 0;
flags = flags.set_bit(0, true);
flags = flags.set_bit(3, true);
flags.set_bit(5, true);
print(flags);
print(flags.get_bit(3));
print(flags.get_bits(0, 4));
let bits = [];
for b in flags.bits() { bits.push(b); }
print(bits);
print(0b1010 ^ 0b0110);
print(0xff & !0x0f);
print(!5);
print(-1 >> 1);
