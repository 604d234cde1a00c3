let total = 0;
for i in 0..3 { total += i; }
print(totl);
