for s in ["3.14", "-0.0", "1e5", "1E-3", ".5", "5.", "inf", "-inf", "NaN", "abc", "1_000.5", " 2.5"] {
    try { print(`${s} -> ${parse_float(s)}`); } catch (e) { print(`${s} -> error`); }
}
