// Records grouped and summarised: arrays of maps, keys, sorting and text.
let rows = [];
for i in 0..30000 { rows.push(#{ track: "t" + (i % 40), len: (i % 17) * 0.25, muted: i % 9 == 0 }); }
let groups = #{};
for r in rows {
    if r.muted { continue; }
    let g = groups[r.track] ?? [];
    g.push(r.len);
    groups[r.track] = g;
}
let names = groups.keys();
names.sort();
let report = "";
for name in names {
    let g = groups[name];
    let sum = g.reduce(|s, x| s + x, 0.0);
    report += `${name}: ${g.len()} clips, ${sum} s\n`;
}
print(report.len());
