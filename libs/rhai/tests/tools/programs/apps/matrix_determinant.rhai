fn det(m) {
    let n = m.len();
    if n == 1 { return m[0][0]; }
    if n == 2 { return m[0][0] * m[1][1] - m[0][1] * m[1][0]; }
    let total = 0;
    for c in 0..n {
        let sub = [];
        for r in 1..n {
            let row = [];
            for k in 0..n { if k != c { row.push(m[r][k]); } }
            sub.push(row);
        }
        let sign = if c % 2 == 0 { 1 } else { -1 };
        total += sign * m[0][c] * det(sub);
    }
    total
}
print(det([[2]]));
print(det([[1, 2], [3, 4]]));
print(det([[6, 1, 1], [4, -2, 5], [2, 8, 7]]));
print(det([[1.5, 2.0], [3.0, 4.0]]));
