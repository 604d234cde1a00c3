fn op(sym, a, b) {
    switch sym {
        "+" | "plus" => a + b,
        "-" => a - b,
        "*" => a * b,
        "/" if b != 0 => a / b,
        "/" => "div by zero",
        _ => `unknown ${sym}`
    }
}
print(op("+", 2, 3));
print(op("plus", 2, 3));
print(op("/", 6, 0));
print(op("/", 6, 4));
print(op("%", 1, 1));
