let url = "https://example.com/search?q=rhai+lang&page=2&empty=&flag";
let parts = url.split("?");
let base = parts[0];
let q = #{};
if parts.len() > 1 {
    for kv in parts[1].split("&") {
        let i = kv.index_of("=");
        if i == -1 { q[kv] = true; } else { let v = kv.sub_string(i + 1); v.replace("+", " "); q[kv.sub_string(0, i)] = v; }
    }
}
print(base);
print(q);
print(q.q);
print(q.page.parse_int() + 1);
