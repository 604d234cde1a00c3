let a = ["a", "b", "c"];
print(a.map(|v, i| `${i}:${v}`));
print(a.filter(|v, i| i != 1));
a.for_each(|v, i| print(`${i}=${v}`));
print(a.retain(|v, i| i > 0));
print(a);
