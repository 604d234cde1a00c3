let x = 1;
let x = x + 1;
{ let x = "inner"; print(x); }
print(x);
for x in [10, 20] { print(x); }
print(x);
