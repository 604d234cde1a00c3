fn merge(a, b) {
    let out = []; let i = 0; let j = 0;
    while i < a.len() && j < b.len() {
        if a[i] <= b[j] { out.push(a[i]); i += 1; } else { out.push(b[j]); j += 1; }
    }
    out += a.extract(i);
    out += b.extract(j);
    out
}
fn msort(a) {
    if a.len() < 2 { return a; }
    let mid = a.len() / 2;
    merge(msort(a.extract(0, mid)), msort(a.extract(mid)))
}
print(msort([38, 27, 43, 3, 9, 82, 10]));
print(msort(["d", "a", "c", "b"]));
