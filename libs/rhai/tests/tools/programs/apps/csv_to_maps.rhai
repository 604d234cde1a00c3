let csv = "id,name,score\n1,Ann,9.5\n2,Bob,7\n3,\"Cy\",10";
let lines = csv.split("\n");
let head = lines[0].split(",");
let rows = [];
for line in lines.extract(1) {
    let cells = line.split(",");
    let rec = #{};
    for (h, i) in head { rec[h] = cells[i]; }
    rows.push(rec);
}
print(rows);
rows.sort(|a, b| if parse_float(b.score) > parse_float(a.score) { 1 } else { -1 });
print(rows.map(|r| r.name));
