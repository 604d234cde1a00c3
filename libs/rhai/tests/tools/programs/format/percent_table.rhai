let parts = #{red: 3, green: 5, blue: 12};
let total = parts.values().reduce(|a, b| a + b);
for k in parts.keys() {
    let pct = parts[k] * 100.0 / total;
    print(`${k}: ${pct}% (${(pct * 10.0).round() / 10.0}%)`);
}
