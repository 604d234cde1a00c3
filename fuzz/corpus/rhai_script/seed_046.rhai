let s = "x";
nope(1, s, 2.0)
