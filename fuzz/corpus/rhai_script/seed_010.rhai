let a = [1, 2, 3];
let seen = [];
a.for_each(|x| { seen.push(a.len()); });
print(seen);
let m = #{list: [3, 1, 2]};
m.list.sort(|x, y| { seen.push(type_of(m.list)); x - y });
print(m);
print(seen.len() > 3);
print(seen[3]);
