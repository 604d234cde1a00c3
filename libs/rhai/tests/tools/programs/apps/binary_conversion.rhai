fn to_bin(n) { if n == 0 { return "0"; } let s = ""; while n > 0 { s = (n % 2).to_string() + s; n /= 2; } s }
for n in [0, 1, 2, 5, 255, 1024] { print(`${n}: ${to_bin(n)} ${n.to_binary()} ${parse_int(to_bin(n), 2)}`); }
