fn bubble(a) {
    let n = a.len();
    for i in 0..n {
        let swapped = false;
        for j in 0..n - 1 - i {
            if a[j] > a[j + 1] { let t = a[j]; a[j] = a[j + 1]; a[j + 1] = t; swapped = true; }
        }
        if !swapped { break; }
    }
    a
}
print(bubble([5, 2, 9, 1, 5, 6]));
print(bubble([]));
print(bubble(["pear", "apple", "fig"]));
print(bubble([3.5, -1.0, 2.25]));
