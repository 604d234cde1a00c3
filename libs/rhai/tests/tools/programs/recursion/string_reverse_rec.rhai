fn rev(s) { if s.len() <= 1 { s } else { rev(s.sub_string(1)) + s[0] } }
print(rev("recursion"));
print(rev("héllo"));
print(rev(""));
