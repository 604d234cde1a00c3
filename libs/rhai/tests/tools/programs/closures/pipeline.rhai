let steps = [|x| x + 1, |x| x * x, |x| x - 3, |x| `=${x}`];
let v = 4;
for s in steps { v = s.call(v); }
print(v);
let fs = [Fn("abs"), Fn("to_string")];
print(fs[1].call(fs[0].call(-12)));
