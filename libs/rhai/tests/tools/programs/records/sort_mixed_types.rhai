let a = [3, 1.5, 2];
try { a.sort(); print(a); } catch (e) { print(e); }
let b = ["b", "a", 1];
try { b.sort(); print(b); } catch (e) { print(e); }
let c = [true, false, true];
c.sort();
print(c);
let d = ['z', 'a', 'm'];
d.sort();
print(d);
let e = [(), ()];
try { e.sort(); print(e); } catch (err) { print(err); }
