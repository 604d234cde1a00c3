// Building text with +=, interpolation and escapes, as scripts write reports.
let out = "";
for i in 0..60000 {
    out += `row ${i}:\t"${i * 3}"` + "\n";
    if i % 7 == 0 { out += "seven\\"; }
}
let lines = 0;
for ch in out.chars() { if ch == '\n' { lines += 1; } }
print(out.len());
print(lines);
