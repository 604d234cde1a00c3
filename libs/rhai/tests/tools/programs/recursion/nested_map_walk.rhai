fn walk(v, path, out) {
    switch type_of(v) {
        "map" => { for k in v.keys() { walk(v[k], path + "." + k, out); } }
        "array" => { for (x, i) in v { walk(x, `${path}[${i}]`, out); } }
        _ => out.push(`${path} = ${v}`)
    }
}
let out = [];
walk(#{a: 1, b: #{c: [1, 2.5, #{d: "x"}], e: ()}}, "$", out);
for l in out { print(l); }
