let sales = [["east", 120], ["west", 340], ["north", 95], ["south", 340], ["centre", 10]];
sales.sort(|a, b| b[1] - a[1]);
let top = sales.extract(0, 3);
for (s, i) in top { print(`${i + 1}. ${s[0]} ${s[1]}`); }
print(sales.len());
let total = 0;
sales.for_each(|| total += this[1]);
print(total);
