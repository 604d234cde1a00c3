let a = 10;
let r = eval("a * 2 + 1");
print(r);
eval("let b = 5;");
print(b);
print(eval("[1, 2].len()"));
