let m = #{a: 1};
print(m.b == ());
print(m["b"] == ());
print(type_of(m.b));
print(m?.b?.c);
