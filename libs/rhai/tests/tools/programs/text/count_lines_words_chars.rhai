let doc = "First line here.\nSecond line, longer than the first.\n\nLast.";
let lines = doc.split("\n");
let words = 0;
for l in lines { for w in l.split(" ") { if w != "" { words += 1; } } }
print(`lines=${lines.len()} words=${words} chars=${doc.len()} bytes=${doc.bytes}`);
