fn classify(n) {
    switch n {
        0 => "zero",
        1..10 => "small",
        10..=99 => "medium",
        x if x < 0 => "negative",
        _ => "large"
    }
}
for n in [0, 5, 10, 99, 100, -3] { print(`${n}: ${classify(n)}`); }
