let stock = #{apples: 10, pears: 0, plums: 7};
fn take(stock, item, n) {
    if !(item in stock) { throw `no such item: ${item}`; }
    if stock[item] < n { throw #{item: item, have: stock[item], want: n}; }
    stock[item] -= n;
    stock[item]
}
print(take(stock, "apples", 3));
print(stock);
try { take(stock, "kiwis", 1); } catch (e) { print(e); }
try { take(stock, "pears", 1); } catch (e) { print(e.item + " " + e.have + " " + e.want); print(type_of(e)); }
