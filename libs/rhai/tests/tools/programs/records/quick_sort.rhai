fn qsort(a) {
    if a.len() <= 1 { return a; }
    let pivot = a[0];
    let rest = a.extract(1);
    let less = rest.filter(|x| x < pivot);
    let more = rest.filter(|x| x >= pivot);
    qsort(less) + [pivot] + qsort(more)
}
print(qsort([3, 6, 1, 8, 2, 9, 2]));
print(qsort([1]));
print(qsort([]));
