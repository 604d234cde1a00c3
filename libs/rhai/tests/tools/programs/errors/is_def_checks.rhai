let x = 1;
print(is_def_var("x"));
print(is_def_var("y"));
fn foo(a) { a }
print(is_def_fn("foo", 1));
print(is_def_fn("foo", 2));
{ let y = 2; print(is_def_var("y")); }
print(is_def_var("y"));
