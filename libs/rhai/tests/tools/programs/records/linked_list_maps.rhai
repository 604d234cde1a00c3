let list = ();
for i in 1..=4 { list = #{value: i, next: list}; }
let node = list;
let out = [];
while node != () { out.push(node.value); node = node.next; }
print(out);
fn sum(node) { if node == () { 0 } else { node.value + sum(node.next) } }
print(sum(list));
