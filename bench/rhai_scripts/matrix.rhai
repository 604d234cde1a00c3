// Nested arrays: a matrix product.
let n = 90;
let a = [];
let b = [];
for i in 0..n {
    let ra = [];
    let rb = [];
    for j in 0..n { ra.push((i + j) % 7); rb.push((i * j) % 5); }
    a.push(ra);
    b.push(rb);
}
let c = [];
for i in 0..n {
    let row = [];
    for j in 0..n {
        let s = 0;
        for k in 0..n { s += a[i][k] * b[k][j]; }
        row.push(s);
    }
    c.push(row);
}
print(c[n - 1][n - 1]);
