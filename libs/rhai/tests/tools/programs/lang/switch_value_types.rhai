for v in [1, 1.0, "1", '1', true, ()] {
    let r = switch v { 1 => "int one", "1" => "string one", '1' => "char one", true => "true", () => "unit", _ => "other" };
    print(`${type_of(v)}: ${r}`);
}
