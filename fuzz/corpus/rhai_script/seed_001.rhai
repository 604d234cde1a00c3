let count = 0;
let inc = || { count += 1; count };
inc.call();
inc.call();
print(count);
count = 10;
print(inc.call());
