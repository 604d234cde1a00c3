fn mean(a) { a.reduce(|s, x| s + x, 0.0) / a.len() }
fn variance(a) { let m = mean(a); a.reduce(|s, x| s + (x - m) ** 2, 0.0) / a.len() }
fn median(a) {
    let b = a; b.sort();
    let n = b.len();
    if n % 2 == 1 { b[n / 2] } else { (b[n / 2 - 1] + b[n / 2]) / 2.0 }
}
let xs = [2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0];
print(mean(xs));
print(variance(xs));
print(variance(xs).sqrt());
print(median(xs));
print(median([3.0, 1.0, 2.0]));
print(mean([1, 2, 3, 4]));
