let s = "abc";
print(s - 1);
