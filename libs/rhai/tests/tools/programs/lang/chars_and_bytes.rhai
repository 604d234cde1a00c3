let s = "héllo wörld";
print(s.len());
print(s.bytes);
for (c, i) in s.chars() { if c.to_int() > 127 { print(`${i}: ${c} ${c.to_int()}`); } }
print(s.to_upper());
print(s.to_chars().len());
print(s.chars().rev);
