fn hanoi(n, from, to, via, moves) {
    if n == 0 { return; }
    hanoi(n - 1, from, via, to, moves);
    moves.push(`${from}->${to}`);
    hanoi(n - 1, via, to, from, moves);
}
let moves = [];
hanoi(3, "A", "C", "B", moves);
print(moves.len());
print(moves);
