fn inner(x) { x / 0 }
fn outer(x) { inner(x) + 1 }
try { outer(5); } catch (e) { print(e); print(type_of(e)); }
try { outer("a"); } catch (e) { print(e); }
