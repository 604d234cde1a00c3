let s = 0;
for i in 1..2+2 { s += i; }
print(s);
print(3 in 1..=3);
print(3 in 1..3);
