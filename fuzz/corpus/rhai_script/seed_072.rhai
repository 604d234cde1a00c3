let s = "";
s += 1;
s += 'x';
s += 2.5;
s += true;
print(s);
print("n=" + 5);
print(5 + "!");
print(42.to_string() + "?");
print(parse_int("-123") + 1);
print(parse_int("ff", 16));
print(parse_float("2.5") * 2.0);
print(3.7.to_int());
print(3.to_float());
print(255.to_hex());
print(to_debug("q"));
try { parse_int("x1") } catch (e) { print(e) }
