fn depth(t) {
    if t == () { return 0; }
    1 + max(depth(t.left), depth(t.right))
}
fn node(v, l, r) { #{value: v, left: l, right: r} }
let t = node(1, node(2, node(4, (), ()), ()), node(3, (), node(5, node(6, (), ()), ())));
print(depth(t));
fn sum(t) { if t == () { 0 } else { t.value + sum(t.left) + sum(t.right) } }
print(sum(t));
fn inorder(t, out) { if t != () { inorder(t.left, out); out.push(t.value); inorder(t.right, out); } }
let o = []; inorder(t, o); print(o);
