let text = "the quick brown fox jumps over the lazy dog the end";
let counts = #{};
for w in text.split(" ") {
    if w in counts { counts[w] += 1; } else { counts[w] = 1; }
}
let keys = counts.keys();
keys.sort();
for k in keys { print(k + " " + counts[k]); }
print(counts.len());
