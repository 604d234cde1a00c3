--- a number ending in a dot is a float
print(0.);
print(1. + 2);
print(type_of(3.));
print(1..3);
print(5.abs());
===
0.0
3.0
f64
1..3
5
--- floats compare within the machine epsilon
print(0 < 1e-16);
print(1e-16 == 0);
print(1e-16 > 0);
print(1e-15 > 0);
print(1e-28 > 1e-29);
print(0.1 + 0.2 == 0.3);
print(0.00000000000000000001 < 0.000000000000000000010000000000000001);
print(0.00000000000000000001 < 0.00000000000000000001000000000000001);
print(1.0 <= 1.0 && 1.0 >= 1.0);
===
false
true
false
true
true
true
false
true
true
--- bits read and written by number and by range
let x = 0b1101_0110;
print(x.get_bits(0, 3));
print(x.get_bits(4..=7));
print(x[4..=7]);
print(x.get_bit(1));
print(x.get_bit(-1));
print(x.get_bits(-4, 10));
x.set_bit(0, true);
print(x);
x.set_bits(4, 4, 0);
print(x);
x.set_bits(0..2, 0);
print(x);
x[1..4] = 7;
print(x);
x[0..=1] = 0;
print(x);
===
6
13
13
true
false
0
215
7
4
14
12
--- bits listed by count and by range
let bits = |it| { let a = []; for b in it { a.push(b); } a };
print(bits.call(7.bits(0, 4)));
print(bits.call(7.bits()).len());
print(bits.call(6.bits(1..3)));
print(bits.call(0x8000000000000000.bits(-1)));
print(7.bits());
===
[true, true, true, false]
64
[true, true]
[true]
range
--- a bit number outside the 64 fails
print(1.get_bit(64));
===
error: Bit-field index 64 out of bounds: only 64 bits in bit-field
--- float ranges with a step
print(range(0.0, 1.0, 0.25));
for f in range(1.0, 0.0, -0.5) { print(f) }
===
range
1.0
0.5
--- a left shift loses the bits shifted out at the top
print(1 << 63);
print(3 << 63);
print(0b1011.get_bits(1, 3));
===
-9223372036854775808
-9223372036854775808
5
