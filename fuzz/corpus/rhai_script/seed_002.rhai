let v = 1;
let get = || v;
let set = |x| { v = x; };
set.call(5);
print(get.call());
print(v);
