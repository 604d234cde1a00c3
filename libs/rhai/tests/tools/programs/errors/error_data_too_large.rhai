let s = "x";
for i in 0..25 { s += s; }
print(s.len());
