fn basename(p) { let parts = p.split("/"); parts[-1] }
fn dirname(p) { let i = p.len() - 1; while i >= 0 && p[i] != '/' { i -= 1; } if i <= 0 { "/" } else { p.sub_string(0, i) } }
fn ext(p) { let b = basename(p); let i = b.index_of('.'); if i < 0 { "" } else { b.sub_string(i + 1) } }
for p in ["/usr/local/bin/tool", "/a.txt", "docs/readme.md", "/x/y/archive.tar.gz"] {
    print(`${p}: base=${basename(p)} dir=${dirname(p)} ext=${ext(p)}`);
}
