// line comment
/* block /* nested */ comment */
let a = 1; ;; let b = 2;
print(a + b); // trailing
/// doc comment
fn f() { 1 }
print(f());
