let sales = [["east", 120], ["west", 340], ["north", 95], ["south", 340], ["centre", 10]];
let total = 0;
sales.for_each(|s| total += s[1]);
print(total);
let sum = sales.reduce(|acc, s| acc + s[1], 0);
print(sum);
