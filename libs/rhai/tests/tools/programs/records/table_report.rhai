let rows = [["Widget", 4, 3.5], ["Gadget", 10, 12.25], ["Thingamajig", 1, 99.99], ["Nut", 1000, 0.01]];
fn pad_right(s, w) { let t = s.to_string(); while t.len() < w { t += " "; } t }
fn pad_left(s, w) { let t = s.to_string(); while t.len() < w { t = " " + t; } t }
let total = 0.0;
print(pad_right("item", 12) + pad_left("qty", 6) + pad_left("price", 8) + pad_left("sum", 10));
for r in rows {
    let sum = r[1] * r[2];
    total += sum;
    print(pad_right(r[0], 12) + pad_left(r[1], 6) + pad_left(r[2], 8) + pad_left(sum, 10));
}
print(pad_left(`total: ${total}`, 36));
