let stack = [1, 2, 3];
let top = || stack[-1];
print(top.call());
try { stack.for_each(|x| print(top.call())); } catch (e) { print(e.message); }
for x in stack { print(top.call() + x); }
