fn ack(m, n) {
    if m == 0 { return n + 1; }
    if n == 0 { return ack(m - 1, 1); }
    ack(m - 1, ack(m, n - 1))
}
print(ack(1, 2));
print(ack(2, 3));
print(ack(2, 30));
