let people = [
    #{name: "Alice", age: 31, city: "Oslo"},
    #{name: "Bob", age: 25, city: "Rome"},
    #{name: "Carol", age: 35, city: "Oslo"},
    #{name: "Dan", age: 25, city: "Lima"},
];
people.sort(|a, b| if a.age != b.age { a.age - b.age } else if a.name < b.name { -1 } else { 1 });
for p in people { print(`${p.name} (${p.age}) from ${p.city}`); }
let names = people.map(|p| p.name);
print(names);
let oslo = people.filter(|p| p.city == "Oslo");
print(oslo.len());
print(oslo[0]);
