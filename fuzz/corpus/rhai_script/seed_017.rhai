let a = [1, 2, 3,];
let m = #{a: 1, b: 2,};
fn f(x, y,) { x + y }
print(a.len() + m.len() + f(1, 2,));
