--- loops with break and continue
let out = [];
for i in 0..10 {
    if i % 2 == 0 { continue; }
    if i > 7 { break; }
    out.push(i);
}
print(out);
let n = 0;
loop { n += 1; if n == 3 { break; } }
print(n);
let w = 0;
while w < 5 { w += 2; }
print(w);
let d = 10;
do { d -= 1; } until d < 8;
print(d);
===
[1, 3, 5, 7]
3
6
7
--- break with a value from loop
let found = loop { break 42; };
print(found);
===
42
--- for over arrays, strings, ranges and with a counter
for (c, i) in "héllo" { if i < 2 { print(`${i}:${c}`); } }
for x in [10, 20] { print(x); }
for i in 3..=4 { print(i); }
for i in range(0, 10, 4) { print(i); }
===
0:h
1:é
10
20
3
4
0
4
8
--- switch with values, alternatives, ranges, guards and default
fn kind(x) {
    switch x {
        0 => "zero",
        1 | 2 => "small",
        3..=9 if x % 2 == 0 => "even digit",
        3..=9 => "odd digit",
        "s" => "a string",
        _ => "other"
    }
}
print(kind(0));
print(kind(2));
print(kind(4));
print(kind(5));
print(kind("s"));
print(kind(100));
===
zero
small
even digit
odd digit
a string
other
--- indexing with negative indices
let a = [1, 2, 3];
print(a[-1]);
print(a[0]);
let s = "abc";
print(s[-1]);
a[-2] = 20;
print(a);
try { a[3] } catch (e) { print(e.message) }
===
3
1
c
[1, 20, 3]
Array index 3 out of bounds: only 3 elements in array
--- constants cannot be assigned
const C = 1;
C = 2;
===
error: Cannot assign to constant C (line 2, position 1)
--- trailing commas
let a = [1, 2, 3,];
let m = #{a: 1, b: 2,};
fn f(x, y,) { x + y }
print(a.len() + m.len() + f(1, 2,));
===
8
--- methods cannot change constants
const LIST = [1, 2];
print(LIST.len());
LIST.push(3);
print(LIST);
===
2
error: Non-pure method 'push' cannot be called on constant (line 3, position 6)
--- maps are iterated through their keys
let m = #{b: 2, a: 1};
for k in m.keys() { print(k); }
for k in m { print(k); }
===
a
b
error: For loop expects iterable type (line 3, position 10)
--- assignment forms
let x = ();
x = x ?? 5;
x = x ?? 7;
print(x);
let s = "hello";
s[0] = 'J';
print(s);
let n = 0;
n[3] = true;
print(n);
print(n[3]);
let a = [[1, 2], [3]];
a[0][1] *= 10;
a[1] += 4;
print(a);
let u = ();
print(u?[0] ?? "none");
print(a?[5]);
===
5
Jello
8
true
[[1, 20], [3, 4]]
none
error: Array index 5 out of bounds: only 2 elements in array (line 18, position 10)
--- function pointers stored in maps act as methods
let counter = #{count: 0, add: |n| { this.count += n; }};
counter.add(5);
counter.add(2);
print(counter.count);
===
7
--- stepped ranges are walked without an array
let n = 0;
for i in range(0, 300000, 2) { n += 1; }
print(n);
for i in range(10, 0, -4) { print(i); }
print(range(0, 5, 2));
===
150000
10
6
2
range
