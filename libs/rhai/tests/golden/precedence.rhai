--- arithmetic precedence
print(1 + 2 * 3);
print((1 + 2) * 3);
print(2 ** 3 ** 2);
print(-2 ** 2);
print(10 - 4 - 3);
print(1 << 2 + 1);
===
7
9
512
4
3
5
--- comparison and logic
print(1 < 2 && 2 < 3);
print(true || false && false);
print(!true || true);
print(1 + 1 == 2);
print(3 > 2 == true);
===
true
true
true
true
true
--- short circuit
let n = 0;
fn bump() { 1 / 0 }
print(false && bump() == 1);
print(true || bump() == 1);
===
false
true
--- ranges bind looser than arithmetic
let s = 0;
for i in 1..2+2 { s += i; }
print(s);
print(3 in 1..=3);
print(3 in 1..3);
===
6
true
false
--- coalesce and in
let u = ();
print(u ?? 5);
print(4 ?? 5);
print(2 in [1, 2, 3]);
print(9 !in [1, 2, 3]);
print("ell" in "hello");
print('z' in "hello");
print("a" in #{a: 1});
===
5
4
true
true
true
false
true
--- bit operators
print(6 & 3);
print(6 | 3);
print(6 ^ 3);
print(-16 >> 2);
print(1 << -1);
===
2
7
5
-4
0
--- moderate nesting compiles
let x = ((((((((((((((((((((((((((((((1 + 2))))))))))))))))))))))))))))));
fn f(a) { if a > 0 { if a > 1 { if a > 2 { if a > 3 { if a > 4 { if a > 5 { "deep" } else { 5 } } else { 4 } } else { 3 } } else { 2 } } else { 1 } } else { 0 } }
print(x);
print(f(10));
print(f(3));
print(#{a: #{b: #{c: [[[[1]]]]}}}.a.b.c[0][0][0][0]);
===
3
deep
3
1
