let s = "Hello, Rhai!";
let b = s.to_blob();
let line = "";
for i in 0..b.len() {
    let h = b[i].to_hex();
    if h.len() < 2 { h = "0" + h; }
    line += h + " ";
}
print(line);
print(b);
print(b.len());
