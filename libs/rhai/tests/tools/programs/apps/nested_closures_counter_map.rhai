let make = |start| { let n = start; #{ inc: || { n += 1; n }, get: || n } };
let c = make.call(5);
c.inc.call();
c.inc.call();
print(c.get.call());
