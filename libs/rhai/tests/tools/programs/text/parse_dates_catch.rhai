let dates = ["2024-01-15", "x-y-z", "2000-02-29"];
for d in dates {
    try {
        let p = d.split("-");
        let y = parse_int(p[0]);
        print(`year ${y}`);
    } catch (e) {
        print(`error: ${e}`);
    }
}
