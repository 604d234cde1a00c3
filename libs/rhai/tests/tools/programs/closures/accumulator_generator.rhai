fn make_acc(start) {
    let total = start;
    #{ add: |n| { total += n; total }, peek: || total }
}
let acc = make_acc(100);
print(acc.add.call(10));
print(acc.add.call(-5));
print(acc.peek.call());
