let prices = [19.99, 5.0, 0.125, 2.675, 1.005, 1234.5];
for p in prices {
    let cents = (p * 100.0).round();
    let whole = (cents / 100.0).floor();
    print(`${p} -> ${cents} cents, ${whole} whole, int ${cents.to_int()}, frac ${p.fraction()}`);
}
