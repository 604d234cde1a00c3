fn f(x) {
    if x > 1 { x
}
print(f(2));
