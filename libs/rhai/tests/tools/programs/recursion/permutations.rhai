fn perms(a) {
    if a.len() <= 1 { return [a]; }
    let out = [];
    for i in 0..a.len() {
        let rest = a;
        let x = rest.remove(i);
        for p in perms(rest) { out.push([x] + p); }
    }
    out
}
let p = perms([1, 2, 3]);
print(p.len());
for x in p { print(x); }
