let scores = #{ann: [90, 85, 77], ben: [60, 70], cid: [], dee: [100]};
let names = scores.keys();
names.sort();
for n in names {
    let s = scores[n];
    if s.is_empty() { print(`${n}: no scores`); continue; }
    let total = s.reduce(|a, b| a + b, 0);
    let avg = total / s.len();
    let favg = total.to_float() / s.len();
    let grade = if favg >= 90.0 { "A" } else if favg >= 80.0 { "B" } else if favg >= 70.0 { "C" } else { "F" };
    print(`${n}: total=${total} avg=${avg} exact=${favg} grade=${grade}`);
}
