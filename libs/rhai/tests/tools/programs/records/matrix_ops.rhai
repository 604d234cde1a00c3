fn mat_mul(a, b) {
    let n = a.len(); let m = b[0].len(); let k = b.len();
    let out = [];
    for i in 0..n {
        let row = [];
        for j in 0..m {
            let s = 0;
            for t in 0..k { s += a[i][t] * b[t][j]; }
            row.push(s);
        }
        out.push(row);
    }
    out
}
fn transpose(a) {
    let out = [];
    for j in 0..a[0].len() { out.push(a.map(|row| row[j])); }
    out
}
let a = [[1, 2], [3, 4], [5, 6]];
let b = [[7, 8, 9], [10, 11, 12]];
print(mat_mul(a, b));
print(transpose(a));
print(mat_mul(transpose(a), a));
