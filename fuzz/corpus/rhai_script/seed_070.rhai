let x = ((((((((((((((((((((((((((((((1 + 2))))))))))))))))))))))))))))));
fn f(a) { if a > 0 { if a > 1 { if a > 2 { if a > 3 { if a > 4 { if a > 5 { "deep" } else { 5 } } else { 4 } } else { 3 } } else { 2 } } else { 1 } } else { 0 } }
print(x);
print(f(10));
print(f(3));
print(#{a: #{b: #{c: [[[[1]]]]}}}.a.b.c[0][0][0][0]);
