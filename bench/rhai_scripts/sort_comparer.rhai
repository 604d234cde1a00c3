// Sorting records with comparer closures, as report scripts sort clips and tracks.
let items = [];
let seed = 7;
for i in 0..20000 {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    items.push(#{ id: i, score: seed % 1000, name: "item" + (seed % 97) });
}
let a = items;
a.sort(|x, y| if x.score == y.score { x.id - y.id } else { x.score - y.score });
let b = items;
b.sort(|x, y| if x.name < y.name { -1 } else if x.name > y.name { 1 } else { 0 });
let c = items.map(|x| x.score);
c.sort(|x, y| y - x);
print(a[0].id + b[0].id + c[0]);
