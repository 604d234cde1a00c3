fn subsets(a) {
    if a.is_empty() { return [[]]; }
    let first = a[0];
    let rest = subsets(a.extract(1));
    let with = rest.map(|s| [first] + s);
    rest + with
}
print(subsets(["a", "b", "c"]));
