let inputs = ["12", "x", "", "7.5", "-3", "1e2"];
let ok = 0; let bad = [];
for (s, i) in inputs {
    try {
        let v = parse_int(s);
        ok += v;
    } catch (e) {
        bad.push(`#${i} '${s}'`);
    }
}
print(ok);
print(bad);
