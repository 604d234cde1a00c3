fn kind(x) {
    switch x {
        0 => "zero",
        1 | 2 => "small",
        3..=9 if x % 2 == 0 => "even digit",
        3..=9 => "odd digit",
        "s" => "a string",
        _ => "other"
    }
}
print(kind(0));
print(kind(2));
print(kind(4));
print(kind(5));
print(kind("s"));
print(kind(100));
