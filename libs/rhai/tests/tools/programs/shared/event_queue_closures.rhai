let events = [];
let on = |name, f| events.push(#{name: name, f: f});
on.call("a", || "A!");
on.call("b", |x| x * 2);
for e in events {
    if e.name == "a" { print(e.f.call()); } else { print(e.f.call(21)); }
}
