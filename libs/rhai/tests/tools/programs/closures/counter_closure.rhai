fn make_counter() {
    let count = 0;
    || { count += 1; count }
}
let c = make_counter();
print(c.call());
print(c.call());
print(c.call());
let d = make_counter();
print(d.call());
print(c.call());
