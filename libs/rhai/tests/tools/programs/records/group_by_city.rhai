let people = [
    #{name: "Alice", age: 31, city: "Oslo"},
    #{name: "Bob", age: 25, city: "Rome"},
    #{name: "Carol", age: 35, city: "Oslo"},
    #{name: "Dan", age: 25, city: "Lima"},
];
let groups = #{};
for p in people {
    if !groups.contains(p.city) { groups[p.city] = []; }
    groups[p.city].push(p.name);
}
print(groups);
for city in groups.keys() {
    let avg = 0.0;
    let n = 0;
    for p in people { if p.city == city { avg += p.age; n += 1; } }
    print(`${city}: ${groups[city].len()} people, mean age ${avg / n}`);
}
