let dates = ["2024-01-15", "1999-12-31", "2000-02-29", "bad", "2023-13-01"];
for d in dates {
    let p = d.split("-");
    if p.len() != 3 { print(`${d}: invalid`); continue; }
    let y = parse_int(p[0]);
    let m = parse_int(p[1]);
    let day = parse_int(p[2]);
    if m < 1 || m > 12 { print(`${d}: bad month ${m}`); continue; }
    print(`${day}/${m}/${y}`);
}
