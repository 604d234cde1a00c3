let m = #{a: 1};
print(`value ${m.a.b}`);
