for n in [0, 1, 10, 255, -1, 4096, 9223372036854775807] {
    print(`${n}: hex ${n.to_hex()} oct ${n.to_octal()} bin ${n.to_binary()}`);
}
print(parse_int("ff", 16));
print(parse_int("-101", 2));
print(parse_int("777", 8));
print(parse_int("zz", 36));
