let memo = #{};
fn fib(n, memo) {
    let k = n.to_string();
    if k in memo { return memo[k]; }
    let r = if n < 2 { n } else { fib(n - 1, memo) + fib(n - 2, memo) };
    memo[k] = r;
    r
}
print(fib(50, memo));
print(memo.len());
