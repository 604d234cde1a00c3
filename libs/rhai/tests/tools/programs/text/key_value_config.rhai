let cfg = "# settings\nwidth = 800\nheight=600\n  title = My Window  \nscale = 1.5\nbad line\nfull=true\n";
let out = #{};
let errors = [];
let n = 0;
for raw in cfg.split('\n') {
    n += 1;
    let line = raw;
    line.trim();
    if line.is_empty() || line.starts_with("#") { continue; }
    let at = line.index_of('=');
    if at < 0 { errors.push(`line ${n}: no '='`); continue; }
    let key = line.sub_string(0, at);
    let value = line.sub_string(at + 1);
    key.trim(); value.trim();
    out[key] = value;
}
print(out);
print(errors);
let w = parse_int(out.width) * 2;
print(w);
print(parse_float(out.scale) * 2.0);
