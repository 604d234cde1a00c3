let n = 0;
let inc = || { n += 1; };
let get = || n;
inc.call(); inc.call(); inc.call();
print(get.call());
print(n);
n = 10;
print(get.call());
