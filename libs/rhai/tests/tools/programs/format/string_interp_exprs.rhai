let x = 3; let y = 4.5; let s = "str"; let a = [1, "two", 3.0]; let m = #{k: 'c'};
print(`x=${x} y=${y} sum=${x + y} s=${s} a=${a} m=${m} unit=${()} bool=${x > 2}`);
print(`nested ${`inner ${x * 2}`} done`);
print(`${s.len()}${s.to_upper()}${a.len()}`);
print(`$x ${x}$ $$ ${"${"}`);
