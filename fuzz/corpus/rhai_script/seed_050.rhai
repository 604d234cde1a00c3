let m = #{count: 1, inner: #{list: [1]}};
m.count += 2;
m.inner.list.push(5);
m.inner.list[0] = 9;
m["new key"] = "v";
m.fresh = #{};
m.fresh.deep = true;
print(m);
