#!/usr/bin/python3
"""Generates random programs for comparing the engine with the language's own interpreter (see
compare.py), in shapes gen_scripts.py does not make: statements, loops, switches, closures and
functions composed at random, recursion near the call limit, errors at positions, one token
changed in a valid program, constants changed, numbers mixed, limits. Not used by the build or
the tests.

    gen_programs.py --seed 1 --count 6000 --out /tmp/programs
"""
import random

import gen_scripts

R = random.Random()


def pick(xs):
    return R.choice(xs)


def chance(p):
    return R.random() < p


INT_LITS = ["0", "1", "2", "3", "5", "7", "10", "-1", "-3", "42", "100", "255", "1000", "-1000",
            "9223372036854775807", "(-9223372036854775807-1)", "0x10", "0b101", "0o7", "4611686018427387904",
            "3037000500", "-2", "64", "63", "1_0"]
FLOAT_LITS = ["0.0", "1.0", "-1.0", "0.5", "2.5", "-0.25", "3.75", "1e3", "1.5e-4", "100.0", "0.1", "1e20",
              "-7.5", "123.0", "1e-10", "9.99", "2.0"]
STR_LITS = ['""', '"a"', '"xyz"', '"Hello"', '"a b c"', '"ünï"', '"42"', '"3.5"', '"tab\\tin"', '"q\\"t"',
            '"AbC"', '"  sp  "', '"x,y,z"', '"日本"']
CHAR_LITS = ["'a'", "'Z'", "'0'", "' '", "'ü'", "'\\n'", "'x'", "'日'"]
TYPES = ["int", "float", "str", "char", "bool", "array", "map", "unit", "blob", "range", "fn"]
W = [10, 4, 6, 2, 4, 4, 3, 1, 1, 1, 1]


class Ctx:
    def __init__(self):
        self.vars = []  # (name, type, const)
        self.fns = []   # (name, nargs)
        self.depth = 0
        self.in_loop = 0
        self.in_fn = 0
        self.counter = 0

    def fresh(self, prefix="v"):
        self.counter += 1
        return "%s%d" % (prefix, self.counter)

    def var_of(self, t):
        c = [v for v in self.vars if v[1] == t]
        return pick(c)[0] if c else None


def lit(t):
    if t == "int":
        return pick(INT_LITS)
    if t == "float":
        return pick(FLOAT_LITS)
    if t == "str":
        return pick(STR_LITS)
    if t == "char":
        return pick(CHAR_LITS)
    if t == "bool":
        return pick(["true", "false"])
    if t == "unit":
        return "()"
    if t == "array":
        n = R.randrange(0, 4)
        return "[" + ", ".join(lit(pick(["int", "int", "str", "float", "bool", "char", "unit"])) for _ in range(n)) + "]"
    if t == "map":
        n = R.randrange(0, 3)
        keys = R.sample(["a", "b", "c", "key", "x1", "\"sp ace\"", "z"], n)
        return "#{" + ", ".join("%s: %s" % (k, lit(pick(["int", "str", "float", "bool", "array", "unit"])))
                                for k in keys) + "}"
    if t == "blob":
        return pick(["blob(3, 1)", "blob()", "blob(2, 255)", "[1, 2, 200].to_blob()", "\"ab\".to_blob()"])
    if t == "range":
        a = R.randrange(-3, 5)
        return pick(["%d..%d" % (a, a + R.randrange(0, 5)), "%d..=%d" % (a, a + R.randrange(-1, 4))])
    if t == "fn":
        return pick(["|x| x + 1", "|a, b| a * b", "|| 7", "Fn(\"abs\")", "|x| `<${x}>`", "|s| s.len()",
                     "Fn(\"to_string\")", "|x| x * x"])
    return "()"


def expr(ctx, t, d=0):
    """An expression, usually of type t."""
    if d > 3 or chance(0.25):
        if chance(0.5):
            v = ctx.var_of(t)
            if v:
                return v
        return lit(t)
    f = GEN.get(t)
    if f and chance(0.93):
        return f(ctx, d + 1)
    # deliberately mistyped / cross-type
    return expr(ctx, pick(TYPES), d + 1)


def e_int(ctx, d):
    r = R.random()
    if r < 0.35:
        op = pick(["+", "-", "*", "/", "%", "**", "<<", ">>", "&", "|", "^"])
        a = expr(ctx, "int", d)
        b = expr(ctx, "int", d) if op not in ("**", "<<", ">>") else pick(["0", "1", "2", "3", "63", "64", "-1", "10"])
        return "(%s %s %s)" % (a, op, b) if chance(0.6) else "%s %s %s" % (a, op, b)
    if r < 0.45:
        return "-%s" % expr(ctx, "int", d)
    if r < 0.65:
        s = expr(ctx, "str", d)
        return pick(["%s.len()", "len(%s)", "%s.index_of('a')", "%s.bytes()", "%s.to_chars().len()"]) % s
    if r < 0.75:
        a = expr(ctx, "array", d)
        return pick(["%s.len()", "%s.len() * 2", "%s.index_of(1)"]) % a
    if r < 0.85:
        x = expr(ctx, "int", d)
        return pick(["%s.abs()", "abs(%s)", "%s.sign()", "max(%s, 3)", "min(%s, -2)", "%s.clamp(-5, 5)",
                     "%s.get_bits(0, 4)", "%s.count_ones()", "%s.leading_zeros()"]) % x
    if r < 0.9:
        return "if %s { %s } else { %s }" % (expr(ctx, "bool", d), expr(ctx, "int", d), expr(ctx, "int", d))
    if r < 0.95:
        return pick(["%s.to_int()", "%s.floor().to_int()", "%s.round().to_int()"]) % expr(ctx, "float", d)
    return pick(["\"%d\".parse_int()" % R.randrange(-50, 50), "parse_int(\"ff\", 16)", "'a'.to_int()",
                 "(%s).len()" % lit("range"), "%s.len()" % lit("map")])


def e_float(ctx, d):
    r = R.random()
    if r < 0.45:
        op = pick(["+", "-", "*", "/", "%", "**"])
        a = expr(ctx, pick(["float", "float", "int"]), d)
        b = expr(ctx, pick(["float", "int"]), d)
        return "(%s %s %s)" % (a, op, b)
    if r < 0.7:
        x = expr(ctx, "float", d)
        return pick(["%s.sqrt()", "%s.abs()", "%s.floor()", "%s.ceiling()", "%s.round()", "%s.fraction()",
                     "%s.sin()", "%s.exp()", "%s.ln()", "%s.int()", "%s.to_degrees()", "%s.min(1.5)",
                     "%s.max(2)"]) % x
    if r < 0.85:
        return "%s.to_float()" % expr(ctx, "int", d)
    return pick(["parse_float(\"2.5\")", "PI()", "E()", "(1.0/3.0)", "1.0 / 0.0", "-(0.0)", "(0.1 + 0.2)"])


def e_str(ctx, d):
    r = R.random()
    if r < 0.3:
        a = expr(ctx, "str", d)
        b = expr(ctx, pick(TYPES), d)
        return "(%s + %s)" % (a, b)
    if r < 0.5:
        parts = []
        for _ in range(R.randrange(1, 4)):
            parts.append(pick(["t", "=", " ", "${%s}" % expr(ctx, pick(TYPES), d), "${%s}" % expr(ctx, "str", d)]))
        return "`" + "".join(parts) + "`"
    if r < 0.75:
        s = expr(ctx, "str", d)
        return pick(["%s.to_upper()", "%s.to_lower()", "%s.trim()", "%s.sub_string(1)", "%s.sub_string(0, 2)",
                     "%s.replace(\"a\", \"<>\")", "%s.split(\",\").len().to_string()", "%s.to_string()",
                     "%s.to_debug()", "%s.pad(5, '*')".replace("pad", "sub_string") if False else "%s.crop(1)",
                     "%s.reverse()" if False else "%s.split(\" \")[0]", "%s[0].to_string()"]) % s
    if r < 0.9:
        return pick(["%s.to_string()", "to_string(%s)", "%s.to_debug()", "`${%s}`", "\"\" + %s",
                     "type_of(%s)"]) % expr(ctx, pick(TYPES), d)
    return pick(["%s.join(\"-\")", "%s.map(|x| x.to_string()).join(\",\")"]) % expr(ctx, "array", d)


def e_char(ctx, d):
    s = expr(ctx, "str", d)
    return pick(["%s[0]", "%s[-1]", "%s.get(1)", "%s.to_chars()[0]"]) % s if chance(0.6) else \
        pick(["%s.to_upper()", "%s.to_lower()"]) % expr(ctx, "char", d)


def e_bool(ctx, d):
    r = R.random()
    if r < 0.4:
        t = pick(TYPES[:6])
        t2 = t if chance(0.7) else pick(TYPES)
        return "(%s %s %s)" % (expr(ctx, t, d), pick(["==", "!=", "<", ">", "<=", ">="]), expr(ctx, t2, d))
    if r < 0.6:
        return "(%s %s %s)" % (expr(ctx, "bool", d), pick(["&&", "||", "^", "&", "|"]), expr(ctx, "bool", d))
    if r < 0.7:
        return "!%s" % expr(ctx, "bool", d)
    if r < 0.85:
        return pick(["(%s in %s)" % (expr(ctx, "int", d), expr(ctx, "array", d)),
                     "(%s in %s)" % (expr(ctx, "str", d), expr(ctx, "str", d)),
                     "(%s in %s)" % (expr(ctx, "char", d), expr(ctx, "str", d)),
                     "(%s in %s)" % (pick(['"a"', '"b"', '"key"']), expr(ctx, "map", d)),
                     "(%s in %s)" % (expr(ctx, "int", d), lit("range")),
                     "(%s !in %s)" % (expr(ctx, "int", d), expr(ctx, "array", d))])
    return pick(["%s.is_empty()", "%s.contains(\"a\")", "%s.starts_with(\"H\")"]) % expr(ctx, "str", d)


def e_array(ctx, d):
    r = R.random()
    if r < 0.3:
        n = R.randrange(0, 4)
        return "[" + ", ".join(expr(ctx, pick(TYPES), d) for _ in range(n)) + "]"
    a = expr(ctx, "array", d)
    if r < 0.6:
        return pick(["%s.map(|x| x * 2)", "%s.filter(|x| x != ())", "%s.map(|x, i| i)", "%s.map(|x| type_of(x))",
                     "%s.filter(|x| type_of(x) == \"i64\")", "%s + [9]", "%s.extract(1)", "%s.reverse()" if False
                     else "%s.map(|x| [x])", "(%s).map(|x| `${x}`)"]) % a
    if r < 0.8:
        return pick(["%s.keys()", "%s.values()"]) % expr(ctx, "map", d)
    if r < 0.9:
        return pick(["%s.split(\"\")", "%s.to_chars()", "%s.split(' ')", "%s.split()"]) % expr(ctx, "str", d)
    return pick(["%s.to_array()" % lit("range"), "range(0, %s).map(|x| x)" % pick(["3", "0", "-1"]),
                 "%s.to_array()" % lit("blob")])


def e_map(ctx, d):
    if chance(0.6):
        n = R.randrange(0, 4)
        keys = R.sample(["a", "b", "c", "x", "y", "\"k k\"", "z9"], n)
        return "#{" + ", ".join("%s: %s" % (k, expr(ctx, pick(TYPES), d)) for k in keys) + "}"
    return pick(["parse_json(\"{\\\"a\\\": 1, \\\"b\\\": [true, null]}\")", "#{a: 1} + #{b: 2}",
                 "%s.filter(|k, v| k != \"a\")" % lit("map")])


def e_fn(ctx, d):
    r = R.random()
    if r < 0.4:
        p = pick(["x", "a, b", "", "s"])
        return "|%s| %s" % (p, expr(ctx, pick(["int", "str"]), d))
    if r < 0.7 and ctx.fns:
        f = pick(ctx.fns)
        return pick(["Fn(\"%s\")" % f[0], "Fn(\"%s\").curry(%s)" % (f[0], expr(ctx, "int", d))])
    return pick(["Fn(\"max\").curry(%s)" % expr(ctx, "int", d), "Fn(\"abs\")", "|x| x"])


def e_unit(ctx, d):
    return pick(["()", "{ }", "if false { 1 }", "{ %s; }" % expr(ctx, "int", d), "print(\"u\")"])


GEN = {"int": e_int, "float": e_float, "str": e_str, "char": e_char, "bool": e_bool, "array": e_array,
       "map": e_map, "fn": e_fn, "unit": e_unit}


def show(ctx, e):
    return pick(["print(%s);", "debug(%s);", "print(`${%s}`);", "print([%s]);", "print(#{v: %s});",
                 "print(type_of(%s));", "print((%s).to_debug());"]) % e


def block(ctx, n, ind):
    saved = list(ctx.vars)
    out = []
    for _ in range(n):
        out.append(stmt(ctx, ind))
    ctx.vars = saved
    return "\n".join(out)


def stmt(ctx, ind="    "):
    ctx.depth += 1
    try:
        if ctx.depth > 4:
            t = pick(TYPES)
            return ind + show(ctx, expr(ctx, t))
        r = R.random()
        pad = ind
        if r < 0.18:
            t = R.choices(TYPES, W)[0]
            shadow = [v for v in ctx.vars if chance(0.2)]
            name = shadow[0][0] if shadow and chance(0.5) else ctx.fresh()
            const = chance(0.15)
            ctx.vars = [v for v in ctx.vars if v[0] != name] + [(name, t, const)]
            return "%s%s %s = %s;" % (pad, "const" if const else "let", name, expr(ctx, t))
        if r < 0.35:
            return pad + show(ctx, expr(ctx, R.choices(TYPES, W)[0]))
        if r < 0.45 and ctx.vars:
            name, t, const = pick(ctx.vars)
            if t == "int":
                op = pick(["=", "+=", "-=", "*=", "/=", "%=", "**=", "<<=", ">>=", "&=", "|=", "^="])
                rhs = expr(ctx, "int") if op not in ("**=", "<<=", ">>=") else pick(["2", "3", "64", "-1"])
            elif t == "str":
                op, rhs = pick(["+=", "="]), expr(ctx, pick(["str", "char", "int", "array"]))
            elif t == "array":
                return pad + pick(["%s.push(%s);", "%s += [%s];", "%s[0] = %s;", "%s.insert(1, %s);",
                                   "%s[-1] = %s;"]) % (name, expr(ctx, pick(TYPES))) + "\n" + pad + "print(%s);" % name
            elif t == "map":
                return pad + pick(["%s.a = %s;", "%s[\"b\"] = %s;", "%s.new_key = %s;", "%s.x.y = %s;"]) % (
                    name, expr(ctx, pick(TYPES))) + "\n" + pad + "print(%s);" % name
            else:
                op, rhs = "=", expr(ctx, pick([t, t, pick(TYPES)]))
            return "%s%s %s %s;\n%sprint(%s);" % (pad, name, op, rhs, pad, name)
        if r < 0.55:
            s = "%sif %s {\n%s\n%s}" % (pad, expr(ctx, "bool"), block(ctx, R.randrange(1, 3), ind + "    "), pad)
            if chance(0.6):
                s += " else {\n%s\n%s}" % (block(ctx, R.randrange(1, 3), ind + "    "), pad)
            return s
        if r < 0.68:
            return loop_stmt(ctx, ind)
        if r < 0.75:
            return switch_stmt(ctx, ind)
        if r < 0.82:
            return try_stmt(ctx, ind)
        if r < 0.88:
            return closure_stmt(ctx, ind)
        if r < 0.92 and ctx.in_loop:
            return pad + pick(["break;", "continue;", "if %s { break; }" % expr(ctx, "bool"),
                               "if %s { continue; }" % expr(ctx, "bool")])
        if r < 0.95 and ctx.fns:
            f = pick(ctx.fns)
            args = ", ".join(expr(ctx, pick(["int", "int", "str", "array"])) for _ in range(f[1]))
            return pad + "print(%s(%s));" % (f[0], args)
        return pad + show(ctx, expr(ctx, pick(TYPES)))
    finally:
        ctx.depth -= 1


def loop_stmt(ctx, ind):
    ctx.in_loop += 1
    i = ctx.fresh("i")
    n = R.randrange(0, 6)
    try:
        k = R.random()
        body_ind = ind + "    "
        ctx.vars.append((i, "int", False))
        body = block(ctx, R.randrange(1, 3), body_ind)
        ctx.vars.pop()
        if k < 0.3:
            src = pick(["0..%d" % n, "range(0, %d)" % n, "%d..=0" % n, "range(%d, 0, -1)" % n, "[1, 2, 3]",
                        "\"ab\"", "%d.bits()" % n if False else "[%d, -%d]" % (n, n)])
            head = "for %s in %s" % (i, src) if chance(0.8) else "for (%s, %s_n) in %s" % (i, i, src)
            pre = ""
        elif k < 0.55:
            pre = "%slet %s = 0;\n" % (ind, i)
            head = "while %s < %d" % (i, n)
            body = "%s%s += 1;\n%s" % (body_ind, i, body)
        elif k < 0.75:
            pre = "%slet %s = 0;\n" % (ind, i)
            return "%s%sdo {\n%s%s += 1;\n%s\n%s} %s %s;\n%sprint(%s);" % (
                pre, ind, body_ind, i, body, ind, pick(["while", "until"]),
                pick(["%s < %d" % (i, n), "%s >= %d" % (i, n), "%s == %d" % (i, n)]), ind, i)
        else:
            pre = "%slet %s = 0;\n" % (ind, i)
            head = "loop"
            body = "%s%s += 1;\n%sif %s > %d { break %s; }\n%s" % (body_ind, i, body_ind, i, n,
                                                                 pick(["", i, "\"done\"", "[%s]" % i]), body)
        if chance(0.35):
            r = ctx.fresh("r")
            return "%s%slet %s = %s {\n%s\n%s};\n%sprint(%s);" % (pre, ind, r, head, body, ind, ind, r)
        return "%s%s%s {\n%s\n%s}" % (pre, ind, head, body, ind)
    finally:
        ctx.in_loop -= 1


def switch_stmt(ctx, ind):
    t = pick(["int", "int", "str", "char", "float", "bool", "unit", "array"])
    subj = expr(ctx, t)
    arms = []
    used_default = False
    for _ in range(R.randrange(1, 5)):
        k = R.random()
        if k < 0.3:
            p = lit(t) if t not in ("array",) else pick(["[1, 2]", "[]"])
        elif k < 0.5 and t == "int":
            a = R.randrange(-5, 10)
            p = pick(["%d..%d" % (a, a + R.randrange(0, 6)), "%d..=%d" % (a, a + R.randrange(0, 6))])
        elif k < 0.6:
            p = "%s | %s" % (lit(t), lit(t))
        elif k < 0.75:
            p = "%s if %s" % (lit(t) if chance(0.6) else "_", expr(ctx, "bool"))
        else:
            p = lit(pick(TYPES[:5]))
        if p.startswith("_") and not p.startswith("_ if"):
            used_default = True
        arms.append("%s    %s => %s," % (ind, p, pick([expr(ctx, pick(TYPES)), "{ %s }" % show(ctx, expr(ctx, "int"))])))
    if chance(0.6):
        arms.append("%s    _ => %s" % (ind, expr(ctx, pick(TYPES))))
    r = ctx.fresh("s")
    return "%slet %s = switch %s {\n%s\n%s};\n%sprint(%s);" % (ind, r, subj, "\n".join(arms), ind, ind, r)


THROWN = ["42", "\"msg\"", "'c'", "1.5", "true", "()", "[1, \"two\"]", "#{code: 7}", "|x| x", "blob(2)", "1..3"]
ERRS = ["1 / 0", "[1][3]", "\"abc\"[9]", "undefined_name", "nofn(1)", "9223372036854775807 + 1", "#{}.a.b",
        "\"s\" - 1", "[].pop().x", "1 << 64", "(1).foo()", "5 % 0", "(-9223372036854775807-1) * -1"]


def try_stmt(ctx, ind):
    e = ctx.fresh("e")
    body = pick(["throw %s;" % pick(THROWN), "let q = %s;" % pick(ERRS), show(ctx, expr(ctx, pick(TYPES))),
                 "throw %s;" % expr(ctx, pick(TYPES))])
    k = R.random()
    if k < 0.3:
        handler = "print(type_of(%s)); print(%s);" % (e, e)
    elif k < 0.6:
        handler = "if type_of(%s) == \"map\" { print(%s.error); print(%s.keys()); } else { print(%s); }" % (e, e, e, e)
    elif k < 0.8:
        handler = "print(`caught ${%s}`); throw;" % e if chance(0.5) else "print(%s); throw %s;" % (e, e)
    else:
        handler = "print(\"c\"); %s" % show(ctx, e)
    s = "%stry {\n%s    %s\n%s} catch (%s) {\n%s    %s\n%s}" % (ind, ind, body, ind, e, ind, handler, ind)
    if chance(0.4):
        return "%stry {\n%s\n%s} catch (o) { print(\"outer\"); print(o); }" % (ind, s, ind)
    return s


def closure_stmt(ctx, ind):
    k = R.random()
    x = ctx.fresh("c")
    f = ctx.fresh("f")
    a = pick(["0", "1", "5", "-2", "100"])
    if k < 0.25:
        return ("{i}let {x} = {a};\n{i}let {f} = |n| {{ {x} += n; {x} }};\n{i}print({f}.call(2));\n"
                "{i}print({f}.call(3));\n{i}print({x});").format(i=ind, x=x, f=f, a=a)
    if k < 0.45:
        return ("{i}let {x} = {a};\n{i}let {f} = || {{ let g = |m| {x} * m; {x} += 1; g }};\n"
                "{i}let h = {f}.call();\n{i}print(h.call(3));\n{i}print({x});").format(i=ind, x=x, f=f, a=a)
    if k < 0.6:
        return ("{i}let {x} = [{a}];\n{i}let {f} = |v| {{ {x}.push(v); {x}.len() }};\n{i}print({f}.call(1));\n"
                "{i}let {x} = \"shadow\";\n{i}print({f}.call(2));\n{i}print({x});").format(i=ind, x=x, f=f, a=a)
    if k < 0.75:
        return ("{i}let {f} = |a| |b| |c| a + b * c;\n{i}print({f}.call({a}).call(2).call(3));\n"
                "{i}print({f}.call(\"s\").call(1).call(1));").format(i=ind, f=f, a=a)
    if k < 0.9:
        return ("{i}let {x} = #{{n: {a}, inc: |d| {{ this.n += d; this.n }}}};\n{i}print({x}.inc(2));\n"
                "{i}print({x}.n);\n{i}let {f} = {x}.inc;\n{i}print({f}.call(1));").format(i=ind, x=x, f=f, a=a)
    return ("{i}let {x} = {a};\n{i}let {f} = [|| {x}, || {x} * 2];\n{i}{x} = 9;\n"
            "{i}print({f}.map(|g| g.call()));").format(i=ind, x=x, f=f, a=a)


def fn_defs(ctx):
    out = []
    for _ in range(R.randrange(0, 3)):
        name = ctx.fresh("fn")
        nargs = R.randrange(0, 3)
        params = ["p%d" % j for j in range(nargs)]
        saved = ctx.vars
        ctx.vars = [(p, pick(["int", "int", "str"]), False) for p in params]
        ctx.in_fn += 1
        body = block(ctx, R.randrange(1, 3), "    ")
        ctx.in_fn -= 1
        ret = expr(ctx, pick(["int", "str", "array"]))
        ctx.vars = saved
        if chance(0.3) and nargs >= 1:
            ret = "if p0 == 0 { 0 } else { %s(%s) }" % (name, ", ".join(["p0 - 1"] + params[1:]))
        out.append("fn %s(%s) {\n%s\n    %s\n}" % (name, ", ".join(params), body, ret))
        ctx.fns.append((name, nargs))
    return out


def gen_program():
    ctx = Ctx()
    parts = fn_defs(ctx)
    for _ in range(R.randrange(2, 7)):
        parts.append(stmt(ctx, ""))
    return "\n".join(parts)


# --- targeted families ---------------------------------------------------

def gen_recursion():
    d = pick(["10", "55", "60", "61", "62", "63", "64", "65", "70", "200"])
    forms = [
        "fn f(n) {{ if n <= 0 {{ 0 }} else {{ 1 + f(n - 1) }} }}\nprint(f({d}));",
        "fn f(n) {{ if n <= 0 {{ return 0; }} let r = f(n - 1); r + 1 }}\nprint(f({d}));",
        "fn a(n) {{ if n <= 0 {{ \"a\" }} else {{ b(n - 1) }} }}\nfn b(n) {{ if n <= 0 {{ \"b\" }} else {{ a(n - 1) }} }}\nprint(a({d}));",
        "fn f(n) {{ if n <= 0 {{ [] }} else {{ let v = f(n - 1); v.push(n); v }} }}\nprint(f({d}).len());",
        "let g = |n| n;\nfn f(n) {{ if n <= 0 {{ 0 }} else {{ [n].map(|x| f(x - 1)).sum() + 1 }} }}\nprint(f({d}));",
        "fn f(n) {{ if n <= 0 {{ 0 }} else {{ Fn(\"f\").call(n - 1) + 1 }} }}\nprint(f({d}));",
        "fn f(n) {{ if n <= 0 {{ 0 }} else {{ call(Fn(\"f\"), n - 1) + 1 }} }}\nprint(f({d}));",
        "fn f(n) {{ if n <= 0 {{ 0 }} else {{ eval(\"f(\" + (n - 1) + \")\") + 1 }} }}\nprint(f({d}));",
        "fn f(n) {{ try {{ if n <= 0 {{ 0 }} else {{ f(n - 1) + 1 }} }} catch (e) {{ print(n); throw e; }} }}\ntry {{ print(f({d})); }} catch (e) {{ print(e); }}",
        "fn f(n) {{ if n <= 0 {{ 0 }} else {{ n.g() + 1 }} }}\nfn g() {{ f(this - 1) }}\nprint(f({d}));",
        "fn f(n) {{ f(n + 1) }}\ntry {{ f(0); }} catch (e) {{ print(type_of(e)); print(e); }}",
        "fn f(n) {{ switch n {{ 0 => 0, _ => f(n - 1) + 1 }} }}\nprint(f({d}));",
        "fn f(n) {{ let s = 0; for i in 0..1 {{ s = if n > 0 {{ f(n - 1) + 1 }} else {{ 0 }}; }} s }}\nprint(f({d}));",
        "fn f(n, acc) {{ if n == 0 {{ acc }} else {{ f(n - 1, acc + `${{n}}`.len()) }} }}\nprint(f({d}, 0));",
    ]
    return pick(forms).format(d=d)


def gen_errpos():
    """An error at some line and column inside nested constructs, with the message printed."""
    err = pick(ERRS + ["throw \"x\"", "let z = [1, 2]; z[5] = 1", "\"a\".sub_string(\"b\")", "[1, 2].sort(|a| a)",
                       "#{a: 1}.len(2)", "let y = (); y.x", "let k = 1; k.v = 2", "Fn(\"nope\").call()",
                       "\"x\" * 2", "true + false", "[] + 1", "1 + \"x\" - 2", "'a' + 'b' - 'c'",
                       "parse_int(\"zz\")", "[1, 2, 3].get(\"i\")", "blob(1)[4]", "(0..3)[1]"])
    pre = "\n" * R.randrange(0, 3) + " " * R.randrange(0, 5)
    forms = ["{p}{e};", "let a = 1;\n{p}if a == 1 {{\n    {e};\n}}", "fn f() {{\n  {p}{e}\n}}\nf();",
             "fn f() {{ {e} }}\nfn g() {{ f() }}\n{p}g();", "let c = || {{ {e} }};\n{p}c.call();",
             "try {{ {e}; }} catch (x) {{ print(x); }}", "try {{ {e}; }} catch (x) {{ print(x.line); print(x.position); print(x.error); }}",
             "[1].map(|v| {{ {e} }});", "for i in 0..2 {{\n    {p}{e};\n}}", "let m = #{{ f: || {{ {e} }} }};\nm.f();",
             "eval(\"{q}\");", "print(1);\n{p}print({e});"]
    f = pick(forms)
    return f.format(p=pre, e=err, q=err.replace("\\", "\\\\").replace("\"", "\\\""))


SYNTAX_BITS = ["(", ")", "{", "}", "[", "]", ";", ",", "=", "+", "let", "fn", ".", "#{", "|", "\"", "`", "=>", "::",
               "?", "..", "!", "'", "if", "else", "1", "x"]


def gen_syntax_mut():
    """A valid program with one token inserted, deleted or swapped."""
    src = gen_program()
    toks = src.split(" ")
    if len(toks) < 2:
        return src + " ("
    k = R.random()
    j = R.randrange(len(toks))
    if k < 0.4:
        toks.insert(j, pick(SYNTAX_BITS))
    elif k < 0.7:
        del toks[j]
    else:
        pos = R.randrange(len(src))
        return src[:pos] + pick(SYNTAX_BITS) + src[pos:]
    return " ".join(toks)


def gen_const_mut():
    v = pick(["1", "[1, 2]", "#{a: 1}", "\"s\"", "'c'", "1.5", "blob(1)"])
    op = pick(["X = 2;", "X += 1;", "X.push(3);", "X.a = 5;", "X[0] = 9;", "X.clear();", "X.make_upper();",
               "fn m() { this = 1; } X.m();", "fn m() { this } print(X.m());", "let y = X; y = 3; print(y);",
               "for X in 0..2 {}", "let f = || X; print(f.call());", "let f = || { X = 2; }; f.call();",
               "{ let X = 4; print(X); }", "print(X.len());", "X.truncate(0);", "fn g() { X } print(g());",
               "print(is_def_var(\"X\"));", "X -= 1;", "print(-X);", "X.pop();", "print(X.to_debug());"])
    return "const X = %s;\n%s\nprint(X);" % (v, op)


def gen_numeric():
    a = pick(INT_LITS + FLOAT_LITS)
    b = pick(INT_LITS + FLOAT_LITS)
    c = pick(INT_LITS[:12])
    ops = ["+", "-", "*", "/", "%", "**", "<<", ">>", "&", "|", "^", "==", "!=", "<", ">", "<=", ">=", "&&", "||"]
    o1, o2 = pick(ops), pick(ops)
    form = pick(["print({a} {o1} {b} {o2} {c});", "print(({a} {o1} {b}) {o2} {c});", "print({a} {o1} ({b} {o2} {c}));",
                 "print(-{a} {o1} {b});", "print(!{a} {o1} {b});", "let x = {a}; x {o1}= {b}; print(x);",
                 "print(`${{{a} {o1} {b}}}`);", "print([{a} {o1} {b}, {c}]);", "print(({a}).to_string() {o1} {b});",
                 "print({a} {o1} {b} == {b} {o1} {a});", "print(type_of({a} {o1} {b}));"])
    return form.format(a=a, b=b, c=c, o1=o1, o2=o2)


def gen_limits():
    n = pick(["99999", "100000", "100001", "50000"])
    forms = [
        "let s = \"abcd\";\nwhile s.len() < 2000000 {{ s += s; }}\nprint(s.len());",
        "let s = `${{\"x\".pad(1048570, 'y')}}abcdefgh`;\nprint(s.len());",
        "let a = [0].pad({n}, 1);\nprint(a.len());\na.push(1);\nprint(a.len());",
        "let a = [];\na.pad({n}, ());\nlet b = a + [1];\nprint(b.len());",
        "let m = #{{}};\nfor i in 0..{n} {{ m[`k${{i}}`] = i; }}\nprint(m.len());",
        "let a = range(0, {n}).map(|x| x);\nprint(a.len());",
        "let a = [[1, 2]];\nfor i in 0..17 {{ a += a; }}\nprint(a.len());",
        "let b = blob({n});\nb.push(1);\nprint(b.len());",
        "let s = \"\";\nfor i in 0..{n} {{ s += 'x'; }}\nprint(s.len());",
        "let s = \"é\".pad(600000, 'é');\nprint(s.len());",
        "let a = [1, 2, 3];\nlet b = a;\nfor i in 0..16 {{ b += b; }}\nprint(b.len());\nprint(a.len());",
        "let x = 0;\nfor i in 0..400000 {{ x += i; }}\nprint(x);",
        "let x = 0;\nlet i = 0;\nwhile i < 300000 {{ i += 1; x += i; }}\nprint(x);",
        "fn f(n) {{ n + 1 }}\nlet x = 0;\nfor i in 0..150000 {{ x = f(x); }}\nprint(x);",
        "let s = \"ab\";\nlet t = s.pad(1048576, 'c');\nprint(t.len());\nt += \"d\";\nprint(t.len());",
        "let a = [].pad({n}, 0);\nlet m = #{{a: a}};\nprint(m.a.len());\nm.a.push(0);\nprint(m.a.len());",
    ]
    return pick(forms).format(n=n)


def gen_eval_fn():
    f = pick(["abs", "max", "f", "g", "h", "nope", "to_upper", "type_of"])
    forms = [
        "fn f(x) {{ x * 10 }}\nfn g(a, b) {{ a - b }}\nprint(is_def_fn(\"{f}\", 1));\nprint(is_def_fn(\"{f}\", 2));\nprint(is_def_fn(\"{f}\", 0));",
        "fn f(x) {{ x * 10 }}\nfn g(a, b) {{ a - b }}\nlet p = Fn(\"{f}\");\nprint(p.call(3));",
        "fn f(x) {{ x * 10 }}\nfn g(a, b) {{ a - b }}\nlet p = Fn(\"{f}\").curry(7);\nprint(p);\nprint(p.call(2));",
        "fn f(x) {{ x * 10 }}\nfn g(a, b) {{ a - b }}\nprint(call(Fn(\"{f}\"), 4, 1));",
        "fn f(x) {{ x * 10 }}\nlet r = eval(\"fn h(y) {{ y + 1 }} h(2) + f(1)\");\nprint(r);\nprint(is_def_fn(\"h\", 1));",
        "let code = \"let q = 3; q * q\";\nprint(eval(code));\nprint(is_def_var(\"q\"));",
        "fn f(x) {{ x * 10 }}\nlet fs = [Fn(\"f\"), |x| x + 1, Fn(\"{f}\")];\nfor p in fs {{ print(p.call(2)); }}",
        "let p = Fn(\"{f}\");\nprint(p.name);\nprint(p.is_anonymous());\nprint(type_of(p));\nprint(p);",
        "let p = |a, b, c| a + b + c;\nlet q = p.curry(1).curry(\"x\");\nprint(q.call(2));\nprint(q);",
        "fn f(x) {{ this + x }}\nprint(5.f(2));\nlet p = Fn(\"f\");\nprint(5.call(p, 3));",
        "print(eval(\"let x = 1; x += {{ 2 }}; x\"));\nprint(eval(\"`${{1 + 1}}`\"));",
        "let x = 1;\neval(\"x += 1; let y = x * 2;\");\nprint(x);\nprint(y);",
        "fn f() {{ let x = 1; eval(\"x + 1\") }}\nprint(f());",
        "print(eval(\"fn {f}(x) {{ x }} {f}(9)\"));",
    ]
    return pick(forms).format(f=f)


def gen_this():
    forms = [
        "fn bump(n) {{ this += n; this }}\nlet x = {a};\nprint(x.bump(2));\nprint(x);\nprint({a}.bump(1));",
        "fn tag() {{ `${{type_of(this)}}:${{this}}`}}\nprint({v}.tag());",
        "fn add_k() {{ this.k = 1; this.len() }}\nlet m = #{{a: 1}};\nprint(m.add_k());\nprint(m);",
        "fn grow() {{ this.push(this.len()); }}\nlet a = [];\na.grow(); a.grow();\nprint(a);",
        "fn s() {{ this.to_upper() }}\nlet x = \"ab\";\nprint(x.s());\nprint(x);",
        "fn ch() {{ this.a.push(2); }}\nlet m = #{{a: [1]}};\nm.ch();\nprint(m);",
        "let m = #{{v: {a}, get: || this.v, set: |x| this.v = x}};\nm.set(9);\nprint(m.get());\nprint(m.v);",
        "fn t() {{ this }}\nprint(t());\nprint(().t());",
        "fn t() {{ this = \"replaced\"; }}\nlet a = [1];\na.t();\nprint(a);",
        "fn t(x) {{ this * x }}\nlet arr = [1, 2];\nprint(arr.map(|v| v.t(3)));",
    ]
    return pick(forms).format(a=pick(["1", "5", "-3"]), v=lit(pick(TYPES)))


KINDS = {"program": (gen_program, 30), "recursion": (gen_recursion, 5), "errpos": (gen_errpos, 10),
         "syntax_mut": (gen_syntax_mut, 8), "const_mut": (gen_const_mut, 4), "numeric": (gen_numeric, 10),
         "limits": (gen_limits, 2), "eval_fn": (gen_eval_fn, 5), "this": (gen_this, 3)}


if __name__ == "__main__":
    gen_scripts.write_scripts(KINDS, R)
