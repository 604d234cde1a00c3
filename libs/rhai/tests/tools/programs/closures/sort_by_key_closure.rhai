fn sort_by_key(a, key) {
    a.sort(|x, y| { let kx = key.call(x); let ky = key.call(y); if kx < ky { -1 } else if kx > ky { 1 } else { 0 } });
    a
}
let words = ["banana", "kiwi", "apple", "fig", "cherry"];
print(sort_by_key(words, |w| w.len()));
print(sort_by_key(words, |w| w[-1]));
print(words);
