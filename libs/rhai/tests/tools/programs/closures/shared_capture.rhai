let total = 0;
let add = |x| total += x;
add.call(5);
add.call(7);
print(total);
let items = [1, 2, 3];
items.for_each(|x| total += x * 10);
print(total);
