let m = #{zeta: 1, alpha: 2, mid: 3, "Upper": 4, "_x": 5, "1a": 6};
print(m.keys());
print(m.values());
for k in m.keys() { print(`${k}=${m[k]}`); }
print(m);
print(m.to_json());
