--- integer literals in all bases
print(0xff);
print(0o17);
print(0b1010);
print(1_000_000);
print(0xFF_FF);
===
255
15
10
1000000
65535
--- float literals and display
print(2.0);
print(2);
print(1.5e3);
print(2.5E-3);
print(1e20);
print(1.5e-7);
print(0.1 + 0.2);
print(-0.5);
===
2.0
2
1500.0
0.0025
1e20
0.00000015
0.30000000000000004
-0.5
--- integer with float gives float
print(1 + 2.5);
print(3 * 0.5);
print(7 / 2);
print(7 / 2.0);
print(-7 % 3);
print(2 ** 10);
print(2.0 ** 0.5 > 1.41);
===
3.5
1.5
3
3.5
-1
1024
true
--- checked arithmetic
let big = 9223372036854775807;
try { big + 1 } catch (e) { print(e.message) }
try { 5 / 0 } catch (e) { print(e.message) }
try { 5 % 0 } catch (e) { print(e.message) }
try { 2 ** 64 } catch (e) { print(e.message) }
try { 1 << 64 } catch (e) { print(e.message) }
print(5.0 / 0.0);
===
Addition overflow: 9223372036854775807 + 1
Division by zero: 5 / 0
Modulo division by zero or overflow: 5 % 0
Exponential overflow: 2 ** 64
inf
--- string escapes and raw strings
print("a\tb\\c\"d\x41\u00e9");
print(#"raw \n "quoted""#);
print("line one \
       continued");
print('\'' + 'x');
===
a	b\c"dAé
raw \n "quoted"
line one continued
'x
--- backtick interpolation
let x = 6;
print(`x is ${x}, twice ${x * 2}, nested ${`in ${x + 1}`}`);
print(`multi
line`);
===
x is 6, twice 12, nested in 7
multi
line
--- comments
// line comment
/* block /* nested */ comment */
print(1); /// doc comment
===
1
--- unit literal and type names
print(type_of(()));
print(type_of(1));
print(type_of(1.0));
print(type_of("s"));
print(type_of('c'));
print(type_of([]));
print(type_of(#{}));
print(type_of(true));
print(type_of(|x| x));
print(type_of(1..2));
print(type_of(1..=2));
print(type_of(timestamp()));
===
()
i64
f64
string
char
array
map
bool
Fn
range
range=
timestamp
--- syntax error runs nothing
print("before");
let = 5;
===
error: Expecting name of a variable (line 2, position 5)
--- unterminated string
let s = "abc
===
error: Open string is not terminated (line 1, position 9)
