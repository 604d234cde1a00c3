let a = [1, 2, 3];
try { a[5] } catch (e) { print(e); }
try { a[-4] } catch (e) { print(e); }
let m = #{};
try { m.x.y } catch (e) { print(e); }
try { let s = "abc"; s[10] } catch (e) { print(e); }
try { let n = 5; n[0] } catch (e) { print(e); }
try { let n = 5; n.field } catch (e) { print(e); }
