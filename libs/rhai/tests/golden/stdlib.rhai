--- string functions
let s = "  Hello, World  ";
s.trim();
print(s);
print(s.len());
print(s.to_upper());
print(s.to_lower());
print(s.contains("World"));
print(s.starts_with("Hell"));
print(s.ends_with("d"));
print(s.index_of('o'));
print(s.index_of("o", 5));
print(s.sub_string(7, 5));
print(s.sub_string(7));
print(s.split(", "));
s.replace("World", "There");
print(s);
s.pad(15, '!');
print(s);
s.truncate(5);
print(s);
print("a,b,,c".split(','));
print("héllo".to_chars());
print("héllo"[1]);
print("straße Été".to_upper());
print('é'.to_upper());
let w = "\u00a0 padded\u3000";
w.trim();
print(w.len());
let t = "abcé";
print(t.pop());
print(t.pop(2));
t.append(42);
print(t);
===
Hello, World
12
HELLO, WORLD
hello, world
true
true
true
4
8
World
World
["Hello", "World"]
Hello, There
Hello, There!!!
Hello
["a", "b", "", "c"]
[h, é, l, l, o]
é
STRASSE ÉTÉ
É
6
é
bc
a42
--- string building and conversion
let s = "";
s += 1;
s += 'x';
s += 2.5;
s += true;
print(s);
print("n=" + 5);
print(5 + "!");
print(42.to_string() + "?");
print(parse_int("-123") + 1);
print(parse_int("ff", 16));
print(parse_float("2.5") * 2.0);
print(3.7.to_int());
print(3.to_float());
print(255.to_hex());
print(to_debug("q"));
try { parse_int("x1") } catch (e) { print(e.message) }
===
1x2.5true
n=5
5!
42?
-122
255
5.0
3
3.0
ff
"q"
Error parsing integer number 'x1': invalid digit found in string
--- math functions
print(abs(-5));
print(max(3, 9));
print(min(2.5, 1));
print(sqrt(16.0));
print(floor(2.7));
print(ceiling(2.1));
print(round(2.5));
print(sign(-3));
print(PI() > 3.14);
print(10.0.log());
print(2.0.exp() > 7.38);
print(to_degrees(PI()));
===
5
9
1.0
4.0
2.0
3.0
3.0
-1
true
1.0
true
180.0
--- array functions
let a = [1, 2, 3];
a.push(4);
a.insert(0, 0);
a += 5;
a += [6, 7];
print(a);
print(a.pop());
print(a.shift());
print(a.remove(1));
print(a);
print(a.extract(1, 2));
a.reverse();
print(a);
a.splice(1, 2, ["x", "y", "z"]);
print(a);
print(a.drain(|v| type_of(v) == "string"));
print(a);
let b = [3, 1, 3, 3, 2];
b.dedup();
print(b);
b.sort();
print(b);
b.sort_desc();
print(b);
print(b.contains(2));
print(b.get(10));
b.pad(5, 0);
print(b);
b.truncate(4);
b.chop(2);
print(b);
print(b.retain(|v| v > 0));
print(b);
print([].is_empty());
===
[0, 1, 2, 3, 4, 5, 6, 7]
7
0
2
[1, 3, 4, 5, 6]
[3, 4]
[6, 5, 4, 3, 1]
[6, "x", "y", "z", 3, 1]
["x", "y", "z"]
[6, 3, 1]
[3, 1, 3, 2]
[1, 2, 3, 3]
[3, 3, 2, 1]
true

[3, 3, 2, 1, 0]
[2, 1]
[]
[2, 1]
true
