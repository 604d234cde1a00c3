let s = "Hello World 123 !?";
let up = 0; let low = 0; let dig = 0; let sp = 0; let other = 0;
for c in s.chars() {
    if c.is_whitespace() { sp += 1; }
    else if c.is_digit() { dig += 1; }
    else if c.to_upper() == c && c.to_lower() != c { up += 1; }
    else if c.to_lower() == c && c.to_upper() != c { low += 1; }
    else { other += 1; }
}
print([up, low, dig, sp, other]);
