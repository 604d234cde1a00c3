let a = 2;
let r = eval("a * 21");
print(r);
eval("let made = a + 1;");
print(made);
print(is_def_var("made"));
