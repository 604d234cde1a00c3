fn wrap(text, width) {
    let lines = [];
    let line = "";
    for w in text.split(" ") {
        if line.len() + w.len() + (if line.is_empty() { 0 } else { 1 }) > width {
            lines.push(line);
            line = w;
        } else if line.is_empty() { line = w; } else { line += " " + w; }
    }
    if !line.is_empty() { lines.push(line); }
    lines
}
for l in wrap("The quick brown fox jumps over the lazy dog and keeps running far away", 16) { print(`|${l}|`); }
