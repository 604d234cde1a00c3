let x = 5;
print(x.len());
