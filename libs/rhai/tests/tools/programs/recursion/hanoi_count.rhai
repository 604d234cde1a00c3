fn hanoi(n, from, to, via) {
    if n == 0 { return 0; }
    hanoi(n - 1, from, via, to) + 1 + hanoi(n - 1, via, to, from)
}
print(hanoi(10, "A", "C", "B"));
