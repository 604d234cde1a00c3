let s = "abcdef";
print(s[0]);
print(s[-1]);
print(s[-6]);
print(s.sub_string(-3));
print(s.sub_string(-3, 2));
print(s.index_of("cd"));
print(s.index_of('z'));
try { print(s[6]); } catch (e) { print(e); }
try { print(s[-7]); } catch (e) { print(e); }
