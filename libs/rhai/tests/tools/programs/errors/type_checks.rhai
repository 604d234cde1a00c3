fn describe(v) {
    switch type_of(v) {
        "i64" => `int ${v}`,
        "f64" => `float ${v}`,
        "string" => `string '${v}' of ${v.len()}`,
        "array" => `array of ${v.len()}`,
        "map" => `map with ${v.keys()}`,
        "()" => "nothing",
        "char" => `char ${v}`,
        "bool" => `bool ${v}`,
        _ => `other ${type_of(v)}`
    }
}
for v in [1, 2.5, "hi", [1, 2], #{a: 1}, (), 'x', true, 0..3, Fn("f"), blob(2)] { print(describe(v)); }
