let x = 1;
if x == 1 { return 5; }
print("not reached");
