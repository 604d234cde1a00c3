fn ways(amount, coins) {
    if amount == 0 { return 1; }
    if amount < 0 || coins.is_empty() { return 0; }
    ways(amount - coins[0], coins) + ways(amount, coins.extract(1))
}
print(ways(20, [1, 5, 10]));
