fn helper(a) {}
print(is_def_fn("helper", 1));
print(is_def_fn("helper", 2));
print(is_def_fn("nothing", 0));
let v = 1;
print(is_def_var("v"));
print(is_def_var("w"));
