let log = ["a", "b", "a", "c", "b", "a", "d"];
let seen = #{};
let order = [];
for x in log { if !seen.contains(x) { seen[x] = true; order.push(x); } }
print(order);
let copy = log;
copy.sort();
copy.dedup();
print(copy);
print(log);
