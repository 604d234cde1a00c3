let a = #{list: [1, 2]};
let b = a;
b.list.push(3);
print(a.list);
print(b.list);
