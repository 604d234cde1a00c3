fn risky(n) { if n > 2 { throw `too big: ${n}`; } n }
fn wrapper(n) {
    try { risky(n) } catch (e) { throw "wrapped: " + e; }
}
print(wrapper(1));
try { wrapper(5); } catch (e) { print(e); }
print(wrapper(7));
