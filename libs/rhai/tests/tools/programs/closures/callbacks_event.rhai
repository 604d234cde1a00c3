let handlers = #{};
fn on(handlers, name, f) {
    if !(name in handlers) { handlers[name] = []; }
    handlers[name].push(f);
}
fn emit(handlers, name, arg) {
    let out = [];
    for f in handlers[name] ?? [] { out.push(f.call(arg)); }
    out
}
on(handlers, "click", |x| `clicked ${x}`);
on(handlers, "click", |x| x * 2);
on(handlers, "key", |x| x.to_upper());
print(emit(handlers, "click", 21));
print(emit(handlers, "key", "a"));
print(emit(handlers, "none", 1));
