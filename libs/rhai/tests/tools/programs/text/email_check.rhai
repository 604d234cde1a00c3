fn valid(e) {
    let at = e.index_of('@');
    if at <= 0 { return false; }
    let domain = e.sub_string(at + 1);
    if domain.index_of('@') >= 0 { return false; }
    let dot = domain.index_of('.');
    dot > 0 && dot < domain.len() - 1
}
for e in ["a@b.c", "@b.c", "a@b", "a@@b.c", "john.doe@example.org", "x@y."] { print(`${e}: ${valid(e)}`); }
