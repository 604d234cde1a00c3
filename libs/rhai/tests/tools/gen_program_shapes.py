#!/usr/bin/python3
"""More shapes for compare.py, on top of gen_programs.py: values of every type written out,
comparisons across types, the fields of caught errors, function pointers with eval, and syntax
errors made by changing a few tokens. Not used by the build or the tests.

    gen_program_shapes.py --seed 3 --count 5000 --out /tmp/shapes
"""
import gen_scripts
import gen_programs as g
R = g.R

VALS = ["1", "-1", "0", "1.0", "-0.0", "0.5", "1e20", "1.5e-7", "'a'", "'\\n'", "'\\''", "'\"'", '"s"', '""', '"q\\"t"',
        '"tab\\tx"', '"\\\\"', "true", "()", "[]", "[1, 'c', \"s\"]", "#{}", "#{a: 'c', b: \"s\", c: [()]}", "blob(2, 65)",
        "1..3", "1..=3", "Fn(\"abs\")", "|x| x", "Fn(\"max\").curry(1)", "[1.0, -0.0, 1e100]", "#{\"a b\": 1}",
        "[[], #{}]", "\"日本\"", "'日'", "9223372036854775807", "(-9223372036854775807-1)", "0.1 + 0.2", "1.0 / 3.0",
        "100.0", "1e15", "1e16", "123456789.0", "-1e-5", "[#{x: 1.5}]"]


def gen_format():
    v = R.choice(VALS)
    f = R.choice(["print({v});", "debug({v});", "print(`${{{v}}}`);", "print(`<${{{v}}}>`);", "print([{v}]);",
                  "print(#{{k: {v}}});", "print(({v}).to_string());", "print(({v}).to_debug());", "print(\"\" + {v});",
                  "print({v} + \"\");", "let x = {v}; print(`${{x}}`);", "let x = [{v}]; print(`${{x}}`);",
                  "let x = {v}; debug([x, x]);", "print(to_json(#{{a: {v}}}));", "print(type_of({v}));",
                  "let s = \"\"; s += {v}; print(s);", "print([{v}].to_string());", "print([{v}, [{v}]]);",
                  "const C = [{v}]; print(`${{C}}`);", "print(`${{[{v}]}}`);", "print(`${{#{{a: {v}}}}}`);"])
    return f.format(v=v)


def gen_compare():
    a, b = R.choice(VALS), R.choice(VALS)
    op = R.choice(["==", "!=", "<", ">", "<=", ">=", "in", "!in", "??", "+", "-", "*", "&&", "||"])
    f = R.choice(["print({a} {op} {b});", "let x = {a}; let y = {b}; print(x {op} y);",
                  "try {{ print({a} {op} {b}); }} catch (e) {{ print(e.error); }}",
                  "print([{a}] {op} [{b}]);", "print(#{{a: {a}}} {op} #{{a: {b}}});"])
    return f.format(a=a, b=b, op=op)


ERRS = g.ERRS + ["throw " + v for v in VALS[:20]] + ["[1, 2].get(5).x", "\"abc\".sub_string(10, 2)", "42.to_char()",
        "parse_float(\"x\")", "let z = [1]; z[1.5]", "#{a: 1}.a.b.c", "1 / 0.0", "(1..3).contains(\"a\")",
        "blob(3)[-5]", "\"x\".pad(3, \"ab\")", "[3, 1].sort(|a, b| \"x\")", "exit(5)", "eval(\"1 +\")",
        "call(Fn(\"nope\"))", "Fn(\"abs\").call()", "(|| 1).call(2)", "let f = |a| a; f(1)", "this", "global::x"]


def gen_errfields():
    e = R.choice(ERRS)
    fld = R.choice(["error", "message", "line", "position", "function", "index", "length", "variable", "source",
                    "property", "requested", "actual", "keys()", "len()", "type_of()"])
    pre = "\n" * R.randrange(0, 3)
    f = R.choice(["{p}try {{ {e}; }} catch (x) {{ print(type_of(x)); print(x.{f}); }}",
                  "{p}try {{\n  {e};\n}} catch (x) {{ print(x); }}",
                  "fn g() {{\n  {e}\n}}\n{p}try {{ g(); }} catch (x) {{ print(x.{f}); print(x); }}",
                  "let c = || {{ {e} }};\n{p}try {{ c.call(); }} catch (x) {{ print(x.{f}); print(x); }}",
                  "{p}let r = try {{ {e} }} catch {{ \"caught\" }};\nprint(r);",
                  "try {{ try {{ {e}; }} catch (x) {{ throw x; }} }} catch (y) {{ print(y); }}",
                  "try {{ try {{ {e}; }} catch (x) {{ throw; }} }} catch (y) {{ print(y); }}",
                  "{p}{e};"])
    return f.format(p=pre, e=e, f=fld)


def gen_fnptr():
    f = R.choice(["abs", "max", "f", "g", "to_upper", "len", "nope", "h", "type_of", "print", "call", "sum"])
    forms = [
        "fn f(x) {{ x * 2 }}\nfn g(a, b) {{ `${{a}}-${{b}}` }}\nlet p = Fn(\"{f}\");\nprint(p);\nprint(p.call(3));",
        "fn f(x) {{ x * 2 }}\nfn g(a, b) {{ `${{a}}-${{b}}` }}\nlet p = Fn(\"{f}\").curry(1);\nprint(p);\nprint(p.call(2));\nprint(p.curry(5).call());",
        "fn f(x) {{ x * 2 }}\nlet p = Fn(\"{f}\");\nprint([1, 2].map(p));\nprint([1, -2].filter(p));",
        "fn f(x) {{ x * 2 }}\nprint(is_def_fn(\"{f}\", 1));\nprint(is_def_fn(\"{f}\", 0));\nprint(is_def_fn(\"{f}\", -1));",
        "fn f() {{ this * 2 }}\nlet p = Fn(\"{f}\");\nprint(5.call(p));\nprint(call(p));",
        "let p = Fn(\"{f}\");\nlet q = p;\nprint(p == q);\nprint(p.name);\nprint(p.is_anonymous());",
        "fn f(a, b, c) {{ a + b + c }}\nlet p = Fn(\"{f}\");\nprint(call(p, 1, 2, 3));\nprint(p.curry(1).curry(2).call(3));",
        "let p = |a, b| a + b;\nprint(p.call(1, 2));\nprint(p.curry(\"x\").call(\"y\"));\nprint(call(p, 1));",
        "let p = Fn(\"{f}\");\nprint(eval(\"p.call(-4)\"));\nprint(eval(\"let q = 2; q * q\"));",
        "let x = 3;\nprint(eval(\"x + 1\"));\neval(\"x = 9\");\nprint(x);\nprint(eval(\"{f}(1)\"));",
        "print(eval(\"fn k() {{ 1 }} k()\"));", "print(eval(\"let f = |x| x; f.call(1)\"));",
        "print(eval(\"[1, 2].map(|x| x * 2)\"));", "print(eval(\"`${{1}}`\"));", "print(eval(\"switch 1 {{ 1 => 2, _ => 3 }}\"));",
    ]
    return R.choice(forms).format(f=f)


SYN = ["let", "const", "fn", "if", "else", "while", "loop", "do", "for", "in", "switch", "try", "catch", "throw", "return",
       "break", "continue", "import", "export", "as", "this", "true", "(", ")", "[", "]", "{", "}", "#{", ",", ";", ":",
       "::", ".", "?.", "?[", "=>", "=", "==", "+=", "..", "..=", "|", "||", "&&", "!", "?", "??", "`", "\"", "'", "x", "1",
       "1.5", "\"s\"", "'c'", "_", "@", "$", "\\", "/*", "//", "0x", "1e", "print", "fn f() {}", "|x|", "${"]


def gen_syntax():
    base = R.choice(["let x = 1;\nprint(x);", "fn f(a) { a + 1 }\nprint(f(2));", "let m = #{a: 1};\nprint(m.a);",
                     "for i in 0..2 { print(i); }", "let v = [1, 2];\nprint(v[0]);", "print(`a${1}b`);",
                     "let s = switch 1 { 1 => 2, _ => 3 };\nprint(s);", "try { throw 1; } catch (e) { print(e); }",
                     "let f = |x| x * 2;\nprint(f.call(3));", "if true { print(1); } else { print(2); }",
                     "do { print(1); } while false;", "let c = 'a';\nprint(c);", "const K = 5;\nprint(K);"])
    toks = base.replace("(", " ( ").replace(")", " ) ").split(" ")
    for _ in range(R.randrange(1, 3)):
        k = R.random()
        j = R.randrange(len(toks))
        if k < 0.5:
            toks.insert(j, R.choice(SYN))
        elif k < 0.8:
            del toks[j]
        else:
            toks[j] = R.choice(SYN)
    return " ".join(toks)


KINDS = {"format": (gen_format, 10), "compare": (gen_compare, 10), "errfields": (gen_errfields, 10),
         "fnptr": (gen_fnptr, 6), "syntax": (gen_syntax, 10), "program": (g.gen_program, 6)}


if __name__ == "__main__":
    gen_scripts.write_scripts(KINDS, R)
