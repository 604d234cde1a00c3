fn money(x) {
    let cents = (x * 100.0).round().to_int();
    let sign = if cents < 0 { "-" } else { "" };
    cents = cents.abs();
    let c = (cents % 100).to_string();
    if c.len() < 2 { c = "0" + c; }
    let w = (cents / 100).to_string();
    let out = "";
    let n = 0;
    for i in range(w.len() - 1, -1, -1) {
        if n > 0 && n % 3 == 0 { out = "," + out; }
        out = w[i] + out;
        n += 1;
    }
    `${sign}$${out}.${c}`
}
for v in [0.0, 1.5, 1234.567, -98765.4321, 1000000.0, 0.005] { print(money(v)); }
