let order = #{high: 0, mid: 1, low: 2};
let items = [#{n: "a", p: "low"}, #{n: "b", p: "high"}, #{n: "c", p: "mid"}];
items.sort(|x, y| order[x.p] - order[y.p]);
print(items.map(|i| i.n));
