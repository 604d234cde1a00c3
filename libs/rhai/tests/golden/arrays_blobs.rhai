--- pad grows an array to the length, called either way
let a = [1];
a.pad(3, 0);
print(a);
pad(a, 5, 9);
print(a);
push(a, 2);
print(a.len());
let b = [[1]];
push(b[0], 2);
print(b);
===
[1, 0, 0]
[1, 0, 0, 9, 9]
6
[[1]]
--- a unit before ?. or ?[ ends the whole chain quietly
let x = ();
print(x?.a.b.c ?? "none");
print(x?.a.len() ?? "none");
x?[2] = 42;
x?.a = 1;
print(x == ());
let y = [1, 2, 3];
y?[2] = 42;
print(y);
let m = #{ a: #{ b: 1 } };
print(m?.a.b);
===
none
none
true
[1, 2, 42]
1
--- without a unit before the ? the chain goes on
let m = #{};
m?.a.b
===
error: Unknown property 'b' - a getter is not registered for type '()' (line 2, position 6)
--- blobs are made, indexed and shown as bytes
let x = blob();
print(type_of(x));
print(x);
print(blob(10).len());
let z = blob(5, 42);
print(z);
print([z[0], z[-1]]);
z[1] = 0x1ff;
print(z);
z += 1;
z.push(2);
print(z);
print(blob(2, 1) == blob(2, 1));
print(blob(2, 1) + blob(1, 2));
print(1 in blob(2, 1));
let total = 0;
for v in blob(3, 7) { total += v }
print(total);
===
blob
[]
10
[2a2a2a2a2a]
[42, 42]
[2aff2a2a2a]
[2aff2a2a2a0102]
true
[010102]
true
21
--- blobs read and write numbers in either byte order
let buf = blob(12, 0);
buf.write_be(0, 8, 0xab_cd_ef_12_34_56_78_90);
buf.write_be(8, 8, 0x0a_0b_0c_0d_00_00_00_00);
print(buf);
print([buf[3] == 0x12, buf[10] == 0x0c]);
print(buf.parse_le_int(0, 2));
print(buf.parse_be_int(8..12) == 0x0a_0b_0c_0d_00_00_00_00);
let f = blob(8);
f.write_le(0, 8, 1.5);
print(f.parse_le_float(0, 8));
f.write_be(0..8, -2.0);
print(f.parse_be_float(0..8));
===
[abcdef1234567890 0a0b0c0d]
[true, true]
52651
true
1.5
-2.0
--- blobs hold text as UTF-8
let b = blob(16, 0);
b[0] = 0x42;
b[1] = 9;
b.write_utf8(2..14, "foo & bar");
b.write_le(14, 2, 0xabcd);
print(b);
let t = "héllo".to_blob();
print(t.len());
print(`${t}!`);
print("x" + t);
print(t.as_string());
let a = blob(4, 0x2e);
a.write_ascii(0, 4, "aéb");
print(a.as_string());
===
[4209666f6f202620 626172000000cdab]
6
[68c3a96c6c6f]!
xhéllo
héllo
ab..
--- blobs are cut and joined
let d = blob(5, 1);
d[2] = 5;
print(d.drain(1, 2));
print(d);
let e = blob(6);
for i in 0..6 { e[i] = i }
print(e.extract(1..3));
print(e.split(4));
print(e);
e.splice(1, 2, blob(1, 9));
print(e);
print([e.pop(), e.shift(), blob().pop()]);
print(e.to_array());
===
[0105]
[010101]
[0102]
[0405]
[00010203]
[000903]
[3, 0, 0]
[9]
--- callbacks take the element, its index, or the element as this
let a = [42, 123, 99];
a.for_each(|i| this += i);
print(a);
print(a.reduce(|sum| sum + this, 0));
print(a.reduce(|sum, v, i| if i == 0 { v } else { sum + v }));
print(a.reduce_rev(|sum, v| sum + v, 0));
print(a.some(|v, i| v < i));
print(a.all(|| this > 40));
===
[42, 124, 101]
267
267
267
false
true
--- searches from a position, zip and dedup by a predicate
print([1, 5, 2, 6].index_of(|v| v > 4, 2));
print([1, 5, 2, 6].find(|v| v > 4, -1));
print([1, 5, 2, 6].find_map(|v| if v > 4 { v * 10 }, 2));
print([1, 2, 3].zip([4, 5], |x, y| x * y));
let d = [1, 2, 4, 5, 9];
d.dedup(|p, q| q - p == 1);
print(d);
===
3
6
60
[4, 10]
[1, 4, 9]
--- write puts text into a range of a blob
let buf = blob(6, 0);
buf.write(1..4, "abcdef");
print(buf);
===
[006162630000]
