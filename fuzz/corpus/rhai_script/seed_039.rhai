fn early(x) { if x > 0 { return "positive"; } "other" }
print(early(1));
print(early(-1));
let v = { let a = 2; a * 21 };
print(v);
let w = if v > 40 { "big" } else { "small" };
print(w);
