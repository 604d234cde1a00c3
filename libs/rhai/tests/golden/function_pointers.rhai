--- a function's bare name is a pointer to it
fn dbl(x) { x * 2 }
let f = dbl;
print(call(f, 4));
print(f.call(5));
print(type_of(f));
===
8
10
Fn
--- a pointer kept in a map calls its function with the map as this
fn act(n) { this.v += n; this.v }
let obj = #{ v: 1, action: Fn("act") };
print(obj.action(2));
let closure = #{ v: 10, action: |n| this.v += n };
closure.action(5);
print([obj.v, closure.v]);
===
3
[3, 15]
--- calling a pointer as a method of a value binds this to the value
fn add(x) { this += x; }
let x = 41;
x.call(Fn("add"), 1);
print(x);
let y = 10;
print(y.call(|a| this + a, 5));
===
42
15
--- map and for_each see each element as this
let arr = [1, 2, 3];
print(arr.map(|| this * 2));
arr.for_each(|| this += 1);
print(arr);
let m = #{ list: [1, 2] };
m.list.for_each(|| this *= 10);
print(m);
===
[2, 4, 6]
[2, 3, 4]
#{"list": [10, 20]}
--- array functions take a function's name as a string
fn odd(x) { x % 2 == 1 }
let arr = [2, 3, 4, 5];
print(arr.filter("odd"));
print(arr.map("odd"));
print(arr.index_of("odd"));
print(arr.some("odd"));
print(["a", "b"].index_of("b"));
===
[3, 5]
[false, true, false, true]
1
true
1
--- eval defines variables and constants in the caller's scope
eval("let a = 1; const B = 2;");
print(a + B);
fn inner() { eval("let c = 3;"); c * 2 }
print(inner());
B = 3;
===
3
6
error: Cannot modify constant B (line 5, position 1)
