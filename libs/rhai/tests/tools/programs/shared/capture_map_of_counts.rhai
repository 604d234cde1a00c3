let counts = #{};
let bump = |k| { counts[k] = (counts[k] ?? 0) + 1; };
for w in ["a", "b", "a"] { bump.call(w); }
print(counts);
print(counts.keys().map(|k| k + "!"));
