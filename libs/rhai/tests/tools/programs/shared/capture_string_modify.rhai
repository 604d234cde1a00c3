let s = "abc";
let up = || s.to_upper();
s += "def";
print(up.call());
s.make_upper();
print(s);
print(up.call());
