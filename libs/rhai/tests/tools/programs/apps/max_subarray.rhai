fn kadane(a) {
    let best = a[0]; let cur = a[0];
    for x in a.extract(1) { cur = max(x, cur + x); best = max(best, cur); }
    best
}
print(kadane([-2, 1, -3, 4, -1, 2, 1, -5, 4]));
print(kadane([-3, -1, -2]));
print(kadane([1.5, -0.5, 2.0]));
