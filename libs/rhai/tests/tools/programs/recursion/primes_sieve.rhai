fn sieve(n) {
    let is = [];
    is.pad(n + 1, true);
    is[0] = false; is[1] = false;
    let i = 2;
    while i * i <= n {
        if is[i] { let j = i * i; while j <= n { is[j] = false; j += i; } }
        i += 1;
    }
    let out = [];
    for k in 0..=n { if is[k] { out.push(k); } }
    out
}
print(sieve(50));
print(sieve(2));
