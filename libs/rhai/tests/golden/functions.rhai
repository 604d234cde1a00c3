--- overloading by arity and recursion
fn f() { "none" }
fn f(a) { "one " + a }
fn f(a, b) { "two " + a + b }
print(f());
print(f(1));
print(f(1, 2));
fn fact(n) { if n <= 1 { 1 } else { n * fact(n - 1) } }
print(fact(20));
===
none
one 1
two 12
2432902008176640000
--- functions are hoisted
print(later(2));
fn later(x) { x * 3 }
===
6
--- return and values of blocks
fn early(x) { if x > 0 { return "positive"; } "other" }
print(early(1));
print(early(-1));
let v = { let a = 2; a * 21 };
print(v);
let w = if v > 40 { "big" } else { "small" };
print(w);
===
positive
other
42
big
--- arguments are passed by value
fn change(a) { a.push(99); a }
let x = [1];
let y = change(x);
print(x);
print(y);
===
[1]
[1, 99]
--- functions do not see outer variables but see global constants
const LIMIT = 10;
let outer = 5;
fn check(x) { x < global::LIMIT }
fn peek() { outer }
print(check(3));
peek()
===
true
error: Variable not found: outer (line 4, position 13)
in call to function 'peek' (line 6, position 1)
--- method call style reaches script functions that use `this`, not those given the object as an argument
fn double(x) { x * 2 }
fn grow() { this += 1; }
let n = 1;
n.grow();
print(n);
print(double(5));
print(5.double());
===
2
10
error: Function not found: double (i64) (line 7, position 9)
--- top-level return ends the script with its value
let x = 1;
if x == 1 { return 5; }
print("not reached");
===
=> 5
--- eval sees and defines variables
let a = 2;
let r = eval("a * 21");
print(r);
eval("let made = a + 1;");
print(made);
print(is_def_var("made"));
===
42
3
true
--- is_def_fn and is_def_var
fn helper(a) {}
print(is_def_fn("helper", 1));
print(is_def_fn("helper", 2));
print(is_def_fn("nothing", 0));
let v = 1;
print(is_def_var("v"));
print(is_def_var("w"));
===
true
false
false
true
false
--- calling an unknown function
let s = "x";
nope(1, s, 2.0)
===
error: Function not found: nope (i64, &str | ImmutableString | String, f64) (line 2, position 1)
--- import fails with module not found
import "hello" as h;
===
error: Module not found: hello (line 1, position 8)
