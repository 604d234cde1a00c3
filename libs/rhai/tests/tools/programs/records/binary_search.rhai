fn bsearch(a, x) {
    let lo = 0; let hi = a.len() - 1;
    while lo <= hi {
        let mid = (lo + hi) / 2;
        if a[mid] == x { return mid; }
        if a[mid] < x { lo = mid + 1; } else { hi = mid - 1; }
    }
    -1
}
let a = [1, 3, 5, 7, 9, 11, 13];
for x in [1, 7, 13, 0, 8, 14] { print(`${x} at ${bsearch(a, x)}`); }
print(bsearch([], 3));
