--- a doubled quote in a quoted string is one quote
print("say ""hi""");
print("""");
print("".len());
===
say "hi"
"
0
--- back-tick strings keep escapes as written and take a doubled back-tick as one
let s = `a\nb``c\t`;
print(s.len());
print(s);
===
8
a\nb`c\t
--- a line break right after the opening back-tick is dropped
let s = `
line one
line two`;
print(s.len());
print(s[0]);
===
17
l
--- interpolation holds statements and nests
let x = 42;
print(`a ${let w = `${x} world`; if x > 1 { w += "s" } w}!`);
print(`${x}${`<${x + 1}>`}`);
===
a 42 worlds!
42<43>
--- string literals of either kind are map keys
let m = #{`a b`: 1, "c d": 2, e: 3};
print(m["a b"] + m["c d"] + m.e);
===
6
--- ranges index a string, open and from the end
let s = "hello";
print(s[1..3]);
print(s[..2]);
print(s[2..]);
print(s[1..=-1]);
print(s[-3..]);
print(s[..]);
===
el
he
llo
ello
llo
hello
--- assigning to a range replaces those characters
let s = "hello";
s[1..3] = "i";
print(s);
s[..1] = 'J';
print(s);
===
hilo
Jilo
--- ranges as arguments to string functions
let s = "abcdef";
let cs = |it| { let a = []; for c in it { a.push(c); } a };
print(cs.call(s.chars(2..=3)));
print(sub_string(s, 1..3));
s.crop(..);
print(s);
s.crop(2..);
print(s);
print(cs.call("héllo".chars(1)));
print(cs.call("héllo".chars(1, 2)));
===
[c, d]
bc
abcdef
cdef
[é, l, l, o]
[é, l]
--- minus removes every occurrence of a string or a character
let s = "banana";
print(s - "an");
s -= 'a';
print(s);
print("abc" - "");
===
ba
bnn
abc
--- a character compares with a string as a one-character string
print("a" == 'a');
print('a' == "a");
print("ab" == 'a');
print('a' != "a");
print("b" > 'a');
print('a' < "b");
print("a" <= 'a');
print('b' >= "ab");
print('a' in ["a", "b"]);
===
true
true
false
false
true
true
true
true
true
--- split_rev splits from the end
print("a,b,c".split_rev(","));
print("a,b,c".split_rev(",", 2));
print("a::b::c".split_rev("::", 1));
print("a,b,c".split_rev(','));
===
["c", "b", "a"]
["c", "a,b"]
["a::b::c"]
["c", "b", "a"]
