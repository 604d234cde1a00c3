try { native_fail("no such track"); } catch (e) { print(e); }
native_fail("outside")
