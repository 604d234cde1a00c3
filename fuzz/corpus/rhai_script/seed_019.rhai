let m = #{b: 2, a: 1};
for k in m.keys() { print(k); }
for k in m { print(k); }
