fn fill(tpl, vals) {
    let out = tpl;
    for k in vals.keys() {
        out.replace("{" + k + "}", vals[k].to_string());
    }
    out
}
print(fill("Dear {name}, you owe {amount} (due {due}).", #{name: "Ann", amount: 12.5, due: "Mon"}));
print(fill("{x}{x}{y}", #{x: 1, y: true}));
