fn outer(x) {
    let helper = |y| y * x;
    helper.call(3)
}
print(outer(4));
fn counter_list(n) {
    let out = [];
    for i in 0..n { out.push(|| i); }
    out.map(|f| f.call())
}
print(counter_list(4));
