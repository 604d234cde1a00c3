for f in [2.5, -2.5, 3.7, -3.7, 1e18, 1e19, -1e19, 0.0 / 0.0] {
    try { print(`${f}: ${f.to_int()} ${f.round()} ${f.floor()} ${f.ceiling()} ${f.int()}`); }
    catch (e) { print(`${f}: ${e}`); }
}
