--- closures capture variables by sharing
let count = 0;
let inc = || { count += 1; count };
inc.call();
inc.call();
print(count);
count = 10;
print(inc.call());
===
2
11
--- two closures share one variable
let v = 1;
let get = || v;
let set = |x| { v = x; };
set.call(5);
print(get.call());
print(v);
===
5
5
--- closures made in a loop all share its variable
let fs = [];
for i in 0..3 { fs.push(|| i * 10); }
print(fs.map(|f| f.call()));
===
[20, 20, 20]
--- nested closures capture through their parents
let base = 100;
let outer = |a| { let inner = |b| base + a + b; inner.call(1) };
print(outer.call(10));
===
111
--- function pointers, curry and call
fn add(a, b) { a + b }
let f = Fn("add");
print(f.call(1, 2));
let g = f.curry(10);
print(g.call(5));
print(call(g, 1));
print(f.name);
print(f);
let anon = |x| x;
print(anon.is_anonymous);
print(f.is_anonymous);
===
3
15
11
add
Fn(add)
true
false
--- closure values are not shared by value copies
let a = [1];
let f = || a.len();
a.push(2);
print(f.call());
===
2
--- invalid function name
Fn("not valid")
===
error: Function not found: not valid (line 1, position 4)
--- array functions with closures
let a = [5, 3, 8, 1];
print(a.filter(|x| x > 2));
print(a.map(|x, i| x * i));
print(a.reduce(|sum, x| sum + x, 0));
print(a.some(|x| x > 7));
print(a.all(|x| x > 0));
print(a.find(|x| x > 4));
print(a.index_of(|x| x == 8));
a.sort(|x, y| y - x);
print(a);
===
[5, 3, 8]
[0, 3, 16, 3]
17
true
true
5
2
[8, 5, 3, 1]
--- a variable holding a function pointer is no function: it is called with call
let twice = |x| x * 2;
print(twice.call(21));
print(twice(21));
===
42
error: Function not found: twice (i64) (line 3, position 7)
--- a variable read while a method uses it
let a = [1, 2, 3];
let seen = [];
try { a.for_each(|x| { seen.push(a.len()); }); } catch (e) { print(e.message); }
print(seen);
let m = #{list: [3, 1, 2]};
m.list.sort(|x, y| { seen.push(type_of(m.list)); x - y });
print(m);
print(seen);
===
Data race detected
in closure call
[]
#{"list": [3, 1, 2]}
[]
--- a variable made in a loop's body is new each round
let fs = [];
for i in 0..3 { let j = i; fs.push(|| j); }
print(fs.map(|f| f.call()));
===
[0, 1, 2]
--- a loop variable that a closure holds is not shared by the next loop
let fs = [];
for i in 0..2 { fs.push(|| i); }
for k in 0..5 { }
print(fs.map(|f| f.call()));
===
[1, 1]
