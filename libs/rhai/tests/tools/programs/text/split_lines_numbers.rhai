let text = "10 20 30\n5 x 7\n\n-3 4.5 6";
let row = 0;
for line in text.split("\n") {
    row += 1;
    let sum = 0;
    let bad = [];
    for t in line.split(" ") {
        if t == "" { continue; }
        try { sum += parse_int(t); } catch { bad.push(t); }
    }
    print(`row ${row}: sum=${sum} bad=${bad}`);
}
