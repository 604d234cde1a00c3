fn reverse_words(s) {
    let words = s.split(' ');
    words.reverse();
    words.reduce(|acc, w| if acc == "" { w } else { acc + " " + w }, "")
}
print(reverse_words("hello big world"));
print(reverse_words(""));
print(reverse_words("one"));
