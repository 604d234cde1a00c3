fn rpn(expr) {
    let stack = [];
    for t in expr.split(" ") {
        switch t {
            "+" => { let b = stack.pop(); let a = stack.pop(); stack.push(a + b); }
            "-" => { let b = stack.pop(); let a = stack.pop(); stack.push(a - b); }
            "*" => { let b = stack.pop(); let a = stack.pop(); stack.push(a * b); }
            "/" => { let b = stack.pop(); let a = stack.pop(); stack.push(a / b); }
            _ => stack.push(parse_int(t))
        }
    }
    stack.pop()
}
print(rpn("3 4 + 2 *"));
print(rpn("10 3 /"));
print(rpn("5 1 2 + 4 * + 3 -"));
print(rpn("1 0 /"));
