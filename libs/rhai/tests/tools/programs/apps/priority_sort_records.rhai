let tasks = [#{t: "b", p: 2, due: 5}, #{t: "a", p: 1, due: 9}, #{t: "c", p: 2, due: 1}, #{t: "d", p: 3, due: 1}];
tasks.sort(|x, y| if x.p != y.p { y.p - x.p } else { x.due - y.due });
print(tasks.map(|t| t.t));
let by_p = #{};
for t in tasks { let k = `p${t.p}`; by_p[k] = (by_p[k] ?? 0) + 1; }
print(by_p);
