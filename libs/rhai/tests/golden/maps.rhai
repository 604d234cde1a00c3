--- keys iterate and print in byte order
let m = #{zeta: 1, alpha: 2, "Beta": 3, "_x": 4};
print(m);
for k in m.keys() { print(k); }
print(m.values());
===
#{"Beta": 3, "_x": 4, "alpha": 2, "zeta": 1}
Beta
_x
alpha
zeta
[3, 4, 2, 1]
--- missing keys give unit
let m = #{a: 1};
print(m.b == ());
print(m["b"] == ());
print(type_of(m.b));
print(m?.b?.c);
===
true
true
()

--- property assignment and compound assignment
let m = #{count: 1, inner: #{list: [1]}};
m.count += 2;
m.inner.list.push(5);
m.inner.list[0] = 9;
m["new key"] = "v";
m.fresh = #{};
m.fresh.deep = true;
print(m);
===
#{"count": 3, "fresh": #{"deep": true}, "inner": #{"list": [9, 5]}, "new key": "v"}
--- value semantics on copy
let a = #{list: [1, 2]};
let b = a;
b.list.push(3);
print(a.list);
print(b.list);
===
[1, 2]
[1, 2, 3]
--- map functions
let m = #{a: 1, b: 2, c: 3};
print(m.len());
print(m.contains("b"));
print(m.remove("b"));
print(m);
m.mixin(#{d: 4, a: 0});
print(m);
m.fill_with(#{a: 100, e: 5});
print(m);
print(m.filter(|k, v| v > 3));
print(to_json(#{name: "x", n: (), list: [1, 2.5, "s"], flag: true}));
===
3
true
2
#{"a": 1, "c": 3}
#{"a": 0, "c": 3, "d": 4}
#{"a": 0, "c": 3, "d": 4, "e": 5}
#{"d": 4, "e": 5}
{"flag":true,"list":[1,2.5,"s"],"n":null,"name":"x"}
--- map plus map merges
let m = #{a: 1} + #{b: 2};
m += #{a: 3};
m
===
=> #{"a": 3, "b": 2}
