let s = "Programming in Rhai is fun";
let v = 0;
let cons = 0;
for c in s.chars() {
    if "aeiouAEIOU".contains(c) { v += 1; }
    else if c != ' ' { cons += 1; }
}
print(`vowels=${v} consonants=${cons}`);
