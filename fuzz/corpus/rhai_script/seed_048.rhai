let m = #{zeta: 1, alpha: 2, "Beta": 3, "_x": 4};
print(m);
for k in m.keys() { print(k); }
print(m.values());
