let stock = #{apples: 10, pears: 0, plums: 7};
fn take(item, n) {
    if !(item in this) { throw `no such item: ${item}`; }
    if this[item] < n { throw #{item: item, have: this[item], want: n}; }
    this[item] -= n;
    this[item]
}
print(stock.take("apples", 3));
print(stock);
try { stock.take("kiwis", 1); } catch (e) { print(e); }
try { stock.take("pears", 1); } catch (e) { print(e.item + " " + e.have + " " + e.want); print(type_of(e)); }
