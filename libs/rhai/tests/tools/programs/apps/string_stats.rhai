let text = "It was the best of times, it was the worst of times.";
let clean = "";
for c in text.to_lower().chars() { if c.is_alphabetic() || c == ' ' { clean += c; } }
let words = clean.split(" ");
let longest = words.reduce(|a, b| if b.len() > a.len() { b } else { a });
print(longest);
let lens = words.map(|w| w.len());
print(lens);
print(lens.reduce(|a, b| a + b).to_float() / lens.len());
