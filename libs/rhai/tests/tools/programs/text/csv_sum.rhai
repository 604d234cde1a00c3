let data = "name,qty,price\napple,3,0.5\npear,10,0.25\nplum,7,1.1\n";
let lines = data.split("\n");
let header = lines.shift().split(",");
let total = 0.0;
for line in lines {
    if line.is_empty() { continue; }
    let f = line.split(",");
    let qty = parse_int(f[1]);
    let price = parse_float(f[2]);
    let cost = qty * price;
    print(`${f[0]}: ${qty} x ${price} = ${cost}`);
    total += cost;
}
print("columns: " + header.len());
print(`total ${total}`);
