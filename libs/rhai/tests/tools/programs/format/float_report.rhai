let values = [0.1 + 0.2, 1.0 / 3.0, 2.0 / 3.0, 100.0, 1e20, 1e21, 1e-7, 123456789.0, 0.000001, -0.0, 1e15, 1e16, 1.5e300, 5e-324];
for v in values { print(`${v} | ${v.to_string()} | ${v.to_debug()}`); debug(v); }
print(values);
