--- thrown values are caught as themselves
try { throw #{code: 7}; } catch (e) { print(e.code); }
try { throw 42; } catch (e) { print(e + 1); }
try { throw; } catch (e) { print(type_of(e)); }
===
7
43
()
--- uncaught throw shows the value and position
let x = 1;
throw "bad " + x;
===
error: bad 1 (line 2, position 1)
--- errors raised by native functions carry their text
try { native_fail("no such track"); } catch (e) { print(e); }
native_fail("outside")
===
no such track
error: outside
--- rethrow from catch
try {
    try { throw "inner"; } catch (e) { throw; }
} catch (e) { print("outer got " + e); }
===
outer got inner
--- runtime errors are catchable with their message
try { [1][5] } catch (e) { print(e.message); }
try { print(undefined_var) } catch (e) { print(e.message); }
try { nope() } catch (e) { print(e.message); }
===
Array index 5 out of bounds: only 1 element in array
Variable not found: undefined_var
Function not found: nope ()
--- too many operations cannot be caught
try { loop { } } catch (e) { print("caught"); }
===
error: Too many operations (line 1, position 12)
--- stack overflow cannot be caught
fn down(n) { down(n + 1) }
try { down(0); } catch (e) { print("caught"); }
===
error: Stack overflow (line 2, position 7)
--- errors inside functions keep their position
fn inner() { let a = [1]; a[5] }
inner()
===
error: Array index 5 out of bounds: only 1 element in array (line 1, position 29)
in call to function 'inner' (line 2, position 1)
--- an integer operator's error has no position
fn inner() { let a = 1; a / 0 }
inner()
===
error: Division by zero: 1 / 0
in call to function 'inner' (line 2, position 1)
--- debug lines
debug("text");
debug(5);
===
1:1 | "text"
2:1 | 5
