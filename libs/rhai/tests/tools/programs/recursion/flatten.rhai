fn flatten(v) {
    if type_of(v) != "array" { return [v]; }
    let out = [];
    for x in v { out += flatten(x); }
    out
}
print(flatten([1, [2, [3, [4, []]], 5], [[6]]]));
print(flatten(7));
