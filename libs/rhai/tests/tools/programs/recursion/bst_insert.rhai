fn insert(t, v) {
    if t == () { return #{v: v, l: (), r: ()}; }
    if v < t.v { t.l = insert(t.l, v); } else { t.r = insert(t.r, v); }
    t
}
fn walk(t) { if t == () { [] } else { walk(t.l) + [t.v] + walk(t.r) } }
let t = ();
for v in [50, 30, 70, 20, 40, 60, 80, 30] { t = insert(t, v); }
print(walk(t));
fn has(t, v) { if t == () { false } else if v == t.v { true } else if v < t.v { has(t.l, v) } else { has(t.r, v) } }
print(has(t, 60));
print(has(t, 65));
