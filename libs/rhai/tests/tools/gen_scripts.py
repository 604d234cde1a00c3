#!/usr/bin/python3
"""Generates small scripts of every kind, for comparing the engine with the language's own
interpreter (see compare.py). Not used by the build or the tests.

    gen_scripts.py --seed 1 --count 8000 --out /tmp/scripts

Writes <out>/<kind>/<n>.rhai; each script prints what it computes, so that two interpreters can
be compared by their output and by how (and whether) the run fails.
"""
import argparse
import os
import random

R = random.Random()


def pick(xs):
    return R.choice(xs)


INTS = ["0", "1", "-1", "2", "3", "7", "-7", "10", "42", "-42", "63", "64", "65", "-64", "100", "255", "256",
        "1000", "123456789", "9223372036854775807", "-9223372036854775807", "(-9223372036854775807 - 1)",
        "0x7f", "0xff", "0b1011", "0o17", "1_000", "-3", "5", "8", "32", "-100"]
SMALL_INTS = ["0", "1", "-1", "2", "3", "-2", "5", "-5", "10", "100", "-100", "4", "6", "-3", "64", "-64", "70"]
FLOATS = ["0.0", "-0.0", "1.0", "-1.0", "1.5", "-2.5", "0.1", "0.5", "2.0", "3.14159", "1e10", "1e15", "1e16",
          "1e-7", "123.456", "1e300", "-1e300", "1e13", "1e14", "1e-13", "1e-14", "2.5e-3", "100.0", "0.3",
          "1234567.891", "9.5", "-9.5", "0.49999", "1e20", "6.02e23", "(1.0/0.0)", "(-1.0/0.0)", "(0.0/0.0)"]
STRS = ['""', '"a"', '"abc"', '"hello world"', '"  pad  "', '"héllo"', '"a,b,,c"', '"123"', '"-45"', '"3.14"',
        '"ABC"', '"x y z"', '"日本語"', '"ab"', '"aaa"', '"Hello, World!"', '"  "', '"a-b-c"', '"tEsT"', '"42abc"',
        '"0x1F"', '"1e3"', '" 12 "', '"+7"', '"abcabc"', '"\\t\\n"', '"ß"', '"a\\"b"', '"line\\nbreak"']
CHARS = ["'a'", "'Z'", "'é'", "' '", "'0'", "'\\n'", "'\\''", "'日'", "'b'", "'-'", "'ß'"]
ARRAYS = ["[]", "[1]", "[1, 2, 3]", "[3, 1, 2]", '[1, "a", true]', "[[1, 2], [3]]", "[1.5, 2.5]",
          '["b", "a", "c"]', "[1, 2, 2, 3, 3, 3]", "[0, -1, 5, 10]", "['c', 'a']", "[(), 1]", "[#{a: 1}]",
          "[5, 4, 3, 2, 1]", "[true, false]", '["x"]', "[1, 2.0]", "[10, 20, 30, 40, 50]"]
MAPS = ["#{}", "#{a: 1}", '#{a: 1, b: "x"}', "#{x: [1, 2]}", "#{b: 2, a: 1, c: 3}", '#{"key with space": 1}',
        "#{n: #{m: 1}}", "#{a: (), b: true}", "#{z: 'c'}", "#{a: 1.5}"]
BLOBS = ["blob()", "blob(3)", "blob(4, 0x41)", "blob(2, 300)", "blob(5, -1)", '"hi".to_blob()', "blob(3, 7)",
         "[1, 2, 3].to_blob()"]
RANGES = ["0..3", "1..=5", "-2..2", "5..1", "0..0", "3..=3", "0..10", "2..", "..3", "..=2", "-5..-1", "1..=0",
          "10..20", "0..=63", "60..70"]
BOOLS = ["true", "false"]
UNIT = ["()"]
FNPTRS = ['Fn("abs")', '|x| x + 1', '|x, y| x * y', '|| 42', 'Fn("to_upper")', '|x| x > 1', '|x| x']


def value_of(t):
    return pick({"int": INTS, "float": FLOATS, "str": STRS, "char": CHARS, "array": ARRAYS, "map": MAPS,
                 "blob": BLOBS, "range": RANGES, "bool": BOOLS, "unit": UNIT, "fn": FNPTRS}[t])


TYPES = ["int", "float", "str", "char", "array", "map", "blob", "range", "bool", "unit", "fn"]


def any_value():
    t = R.choices(TYPES, weights=[6, 4, 5, 2, 3, 2, 1, 1, 2, 1, 1])[0]
    return value_of(t)


def arg_of(spec):
    """An argument for a parameter spec: a type name, or 'any'."""
    if spec == "any":
        return any_value()
    if spec == "idx":
        return pick(SMALL_INTS)
    if spec == "cb1":
        return pick(["|x| x", "|x| x > 1", "|x| x * 2", "|x| type_of(x)", "|x| x == 2", "|x, i| i", "|x, i| x + i",
                     "|| 1", "|x| ()", '"is_odd"', "Fn(\"is_even\")", "|x| x.to_string()", "|x| this",
                     "|x| x != 1", "|| true", "|x| 1 / 0", '"nope"', "|a, b, c| a"])
    if spec == "cb2":
        return pick(["|a, b| a + b", "|a, b| a - b", "|a, b| b - a", "|a, b| a * b", "|a, b| if a < b { -1 } else { 1 }",
                     '"max"', "|a| a", "|a, b, c| a", "|a, b| ()", "|a, b| a.to_string() + b.to_string()",
                     "|a, b| a > b", "|a, b| 0"])
    return value_of(spec)


# Standard functions: name -> list of forms (parameter specs after the object).
STRING_FNS = {
    "len": [[]], "bytes": [[]], "is_empty": [[]], "to_upper": [[]], "to_lower": [[]], "make_upper": [[]],
    "make_lower": [[]], "trim": [[]], "contains": [["str"], ["char"], ["int"]], "starts_with": [["str"], ["char"]],
    "ends_with": [["str"], ["char"]], "index_of": [["str"], ["char"], ["str", "idx"], ["char", "idx"]],
    "sub_string": [["idx"], ["idx", "idx"], ["range"]], "crop": [["idx"], ["idx", "idx"], ["range"]],
    "truncate": [["idx"]], "pad": [["idx", "char"], ["idx", "str"]], "replace": [["str", "str"], ["char", "char"],
    ["str", "char"], ["char", "str"]], "remove": [["str"], ["char"]], "pop": [[], ["idx"]], "clear": [[]],
    "chars": [[], ["idx"], ["idx", "idx"], ["range"]], "to_chars": [[]], "get": [["idx"]], "set": [["idx", "char"],
    ["idx", "str"]], "split": [[], ["str"], ["char"], ["idx"], ["str", "idx"], ["char", "idx"]],
    "split_rev": [["str"], ["char"], ["str", "idx"]], "to_blob": [[]], "append": [["any"]], "min": [["str"]],
    "max": [["str"]], "parse_int": [[], ["idx"]], "parse_float": [[]], "to_string": [[]], "to_debug": [[]],
    "trim_start": [[]], "trim_end": [[]], "reverse": [[]], "to_int": [[]], "to_float": [[]], "is_char": [[]],
    "repeat": [["idx"]], "ltrim": [[]], "as_string": [[]], "type_of": [[]], "hash": [[]], "extract": [["idx"]],
    "index_of_rev": [["str"]], "contains_char": [["char"]], "zip": [["str"]], "starts_with_char": [["char"]],
}
CHAR_FNS = {"to_upper": [[]], "to_lower": [[]], "to_int": [[]], "is_whitespace": [[]], "is_digit": [[]],
            "is_alphabetic": [[]], "to_string": [[]], "to_debug": [[]], "len": [[]], "make_upper": [[]],
            "is_uppercase": [[]], "is_lowercase": [[]], "to_char": [[]], "min": [["char"]], "max": [["char"]]}
ARRAY_FNS = {
    "len": [[]], "is_empty": [[]], "get": [["idx"]], "set": [["idx", "any"]], "push": [["any"]],
    "append": [["array"], ["any"]], "insert": [["idx", "any"]], "pop": [[]], "shift": [[]], "remove": [["idx"]],
    "clear": [[]], "truncate": [["idx"]], "chop": [["idx"]], "reverse": [[]], "pad": [["idx", "any"]],
    "extract": [["idx"], ["idx", "idx"], ["range"]], "splice": [["idx", "idx", "array"], ["range", "array"]],
    "split": [["idx"]], "contains": [["any"]], "index_of": [["any"], ["any", "idx"], ["cb1"], ["cb1", "idx"]],
    "filter": [["cb1"]], "map": [["cb1"]], "reduce": [["cb2"], ["cb2", "any"]], "reduce_rev": [["cb2"], ["cb2", "any"]],
    "for_each": [["cb1"]], "some": [["cb1"]], "all": [["cb1"]], "find": [["cb1"], ["cb1", "idx"]],
    "find_map": [["cb1"], ["cb1", "idx"]], "retain": [["cb1"], ["idx", "idx"], ["range"]],
    "drain": [["cb1"], ["idx", "idx"], ["range"]], "dedup": [[], ["cb2"]], "sort": [[], ["cb2"]],
    "sort_desc": [[]], "sort_by": [["cb1"]], "zip": [["array", "cb2"]], "to_blob": [[]], "min": [[]], "max": [[]],
    "sum": [[]], "join": [["str"]], "first": [[]], "last": [[]], "to_string": [[]], "to_debug": [[]],
    "is_shared": [[]], "contains_all": [["array"]], "concat": [["array"]], "equals": [["array"]], "iter": [[]],
    "skip": [["idx"]], "take": [["idx"]], "position": [["cb1"]],
}
MAP_FNS = {
    "len": [[]], "is_empty": [[]], "get": [["str"]], "set": [["str", "any"]], "remove": [["str"]], "clear": [[]],
    "contains": [["str"], ["int"]], "keys": [[]], "values": [[]], "mixin": [["map"]], "fill_with": [["map"]],
    "filter": [["cb2"]], "retain": [["cb2"]], "drain": [["cb2"]], "map": [["cb2"]], "to_json": [[]],
    "to_string": [[]], "to_debug": [[]], "for_each": [["cb2"]], "some": [["cb2"]], "all": [["cb2"]],
    "entries": [[]], "insert": [["str", "any"]], "iter": [[]], "merge": [["map"]],
}
BLOB_FNS = {
    "len": [[]], "is_empty": [[]], "get": [["idx"]], "set": [["idx", "int"]], "push": [["int"], ["any"]],
    "append": [["blob"], ["int"], ["str"], ["char"], ["array"]], "insert": [["idx", "int"]], "pop": [[]],
    "shift": [[]], "remove": [["idx"]], "clear": [[]], "truncate": [["idx"]], "chop": [["idx"]], "reverse": [[]],
    "pad": [["idx", "int"]], "extract": [["idx"], ["idx", "idx"], ["range"]], "splice": [["idx", "idx", "blob"],
    ["range", "blob"]], "split": [["idx"]], "drain": [["idx", "idx"], ["range"]], "retain": [["idx", "idx"], ["range"]],
    "contains": [["int"]], "index_of": [["int"]], "parse_le_int": [["idx", "idx"], ["range"]],
    "parse_be_int": [["idx", "idx"], ["range"]], "parse_le_float": [["idx", "idx"], ["range"]],
    "parse_be_float": [["idx", "idx"], ["range"]], "write_le": [["idx", "idx", "int"], ["range", "int"],
    ["idx", "idx", "float"], ["range", "float"]], "write_be": [["idx", "idx", "int"], ["range", "int"], ["range", "float"]],
    "write_utf8": [["idx", "idx", "str"], ["range", "str"]], "write_ascii": [["idx", "idx", "str"], ["range", "str"]],
    "as_string": [[]], "to_array": [[]], "to_string": [[]], "to_debug": [[]], "sort": [[]], "dedup": [[]],
}
INT_FNS = {
    "abs": [[]], "sign": [[]], "is_zero": [[]], "is_odd": [[]], "is_even": [[]], "min": [["int"], ["float"]],
    "max": [["int"], ["float"]], "to_float": [[]], "to_int": [[]], "to_char": [[]], "to_hex": [[]],
    "to_octal": [[]], "to_binary": [[]], "get_bit": [["idx"]], "set_bit": [["idx", "bool"]],
    "get_bits": [["idx", "idx"], ["range"], ["idx"]], "set_bits": [["idx", "idx", "int"], ["range", "int"]],
    "bits": [[], ["idx"], ["idx", "idx"], ["range"]], "sqrt": [[]], "exp": [[]], "pow": [["int"]],
    "to_string": [[]], "to_debug": [[]], "floor": [[]], "round": [[]], "clamp": [["int", "int"]],
    "is_nan": [[]], "ln": [[]], "log": [[], ["int"]], "sin": [[]], "signum": [[]], "count_ones": [[]],
    "leading_zeros": [[]], "trailing_zeros": [[]], "to_decimal": [[]], "hypot": [["int"]], "atan": [["int"]],
    "is_finite": [[]], "ceiling": [[]], "int": [[]], "fraction": [[]], "to_degrees": [[]],
}
FLOAT_FNS = {
    "abs": [[]], "sign": [[]], "is_zero": [[]], "floor": [[]], "ceiling": [[]], "round": [[], ["int"]],
    "int": [[]], "fraction": [[]], "sqrt": [[]], "exp": [[]], "ln": [[]], "log": [[], ["float"], ["int"]],
    "sin": [[]], "cos": [[]], "tan": [[]], "asin": [[]], "acos": [[]], "atan": [[], ["float"], ["int"]],
    "sinh": [[]], "cosh": [[]], "tanh": [[]], "asinh": [[]], "acosh": [[]], "atanh": [[]], "hypot": [["float"], ["int"]],
    "to_degrees": [[]], "to_radians": [[]], "is_nan": [[]], "is_finite": [[]], "is_infinite": [[]],
    "to_int": [[]], "to_float": [[]], "min": [["float"], ["int"]], "max": [["float"], ["int"]], "to_string": [[]],
    "to_debug": [[]], "is_odd": [[]], "pow": [["float"]], "powf": [["float"]], "trunc": [[]], "cbrt": [[]],
    "to_hex": [[]],
}
RANGE_FNS = {"start": [[]], "end": [[]], "is_inclusive": [[]], "is_exclusive": [[]], "is_empty": [[]],
             "contains": [["int"], ["float"]], "len": [[]], "to_array": [[]], "to_string": [[]], "to_debug": [[]],
             "map": [["cb1"]], "filter": [["cb1"]], "reduce": [["cb2"]], "sum": [[]], "rev": [[]]}
BOOL_FNS = {"to_string": [[]], "to_debug": [[]], "to_int": [[]], "not": [[]], "min": [["bool"]], "is_true": [[]]}
FN_FNS = {"name": [[]], "is_anonymous": [[]], "call": [[], ["int"], ["int", "int"]], "curry": [["int"]],
          "to_string": [[]], "to_debug": [[]], "len": [[]], "is_shared": [[]]}
UNIT_FNS = {"to_string": [[]], "to_debug": [[]], "len": [[]], "is_empty": [[]]}

FN_TABLES = {"str": STRING_FNS, "char": CHAR_FNS, "array": ARRAY_FNS, "map": MAP_FNS, "blob": BLOB_FNS,
             "int": INT_FNS, "float": FLOAT_FNS, "range": RANGE_FNS, "bool": BOOL_FNS, "fn": FN_FNS,
             "unit": UNIT_FNS}

GLOBAL_FNS = [
    ("range", ["int", "int"]), ("range", ["int", "int", "int"]), ("range", ["float", "float", "float"]),
    ("range", ["int", "int", "float"]), ("blob", []), ("blob", ["idx"]), ("blob", ["idx", "int"]),
    ("type_of", ["any"]), ("print", ["any"]), ("debug", ["any"]), ("to_string", ["any"]), ("to_debug", ["any"]),
    ("parse_int", ["str"]), ("parse_int", ["str", "idx"]), ("parse_float", ["str"]), ("PI", []), ("E", []),
    ("max", ["int", "int"]), ("min", ["int", "int"]), ("max", ["float", "int"]), ("min", ["str", "str"]),
    ("max", ["char", "char"]), ("max", ["any", "any"]), ("min", ["any", "any"]), ("is_def_var", ["str"]),
    ("is_def_fn", ["str", "idx"]), ("is_def_fn", ["str"]), ("timestamp", []), ("sign", ["any"]),
    ("abs", ["any"]), ("to_int", ["any"]), ("to_float", ["any"]), ("parse_json", ["str"]), ("sleep", ["int"]),
    ("call", ["str", "int", "int"]), ("Fn", ["str"]), ("curry", ["fn", "int"]), ("len", ["any"]),
    ("is_empty", ["any"]), ("contains", ["any", "any"]), ("to_json", ["any"]), ("tag", ["any"]),
    ("hypot", ["float", "float"]), ("atan", ["float", "float"]), ("sqrt", ["any"]), ("exp", ["any"]),
    ("floor", ["any"]), ("round", ["any"]), ("keys", ["any"]), ("values", ["any"]), ("sort", ["any"]),
    ("reverse", ["any"]), ("push", ["any", "any"]), ("pop", ["any"]), ("to_upper", ["any"]), ("to_char", ["int"]),
    ("get_bit", ["int", "idx"]), ("bits", ["int"]), ("chars", ["str"]), ("split", ["str", "str"]),
]


def show(expr):
    return "print(%s);" % expr


def gen_method(table_type):
    table = FN_TABLES[table_type]
    name = pick(sorted(table))
    form = pick(table[name])
    obj = value_of(table_type)
    args = [arg_of(s) for s in form]
    style = R.random()
    lines = ["let x = %s;" % obj]
    if style < 0.6:
        lines.append("let r = x.%s(%s);" % (name, ", ".join(args)))
    elif style < 0.85:
        lines.append("let r = %s(%s);" % (name, ", ".join(["x"] + args)))
    else:
        lines.append("let r = %s.%s(%s);" % (obj, name, ", ".join(args)))
    lines.append("print(type_of(r));")
    lines.append("print(r);")
    lines.append("print(x);")
    if R.random() < 0.3:
        lines.append("debug(r);")
    return "\n".join(lines)


def gen_global():
    name, form = pick(GLOBAL_FNS)
    args = [arg_of(s) for s in form]
    call = "%s(%s)" % (name, ", ".join(args))
    if name in ("timestamp",):
        return "let t = %s; print(type_of(t));" % call
    return "let r = %s;\nprint(type_of(r));\nprint(r);" % call


BIN_OPS = ["+", "-", "*", "/", "%", "**", "<<", ">>", "&", "|", "^", "==", "!=", "<", "<=", ">", ">=", "&&", "||",
           "??", "in", "!in"]


def gen_operator():
    r = R.random()
    if r < 0.15:
        op = pick(["-", "!", "+"])
        return show("%s%s" % (op, any_value()))
    if r < 0.55:
        # numbers, where most of the edge cases are
        t1 = pick(["int", "int", "float"])
        t2 = pick(["int", "int", "float", "int"])
        op = pick(["+", "-", "*", "/", "%", "**", "<<", ">>", "&", "|", "^", "==", "!=", "<", "<=", ">", ">="])
        a, b = value_of(t1), value_of(t2)
        if R.random() < 0.5:
            return "let a = %s;\nlet b = %s;\nprint(a %s b);" % (a, b, op)
        return show("%s %s %s" % (a, op, b))
    op = pick(BIN_OPS)
    a, b = any_value(), any_value()
    if R.random() < 0.3:
        # compound assignment
        aop = pick(["+=", "-=", "*=", "/=", "%=", "**=", "<<=", ">>=", "&=", "|=", "^=", "??="])
        return "let a = %s;\na %s %s;\nprint(a);" % (a, aop, b)
    return "let a = %s;\nlet b = %s;\nprint(a %s b);" % (a, b, op)


def gen_literal():
    r = R.random()
    if r < 0.3:
        lits = ["0x%x" % R.randrange(0, 1 << 64), "0o%o" % R.randrange(0, 1 << 20), "0b%s" % bin(R.randrange(0, 300))[2:],
                str(R.randrange(-10**19, 10**19)), "9223372036854775808", "-9223372036854775808",
                "1_000_000", "1__0", "0x_ff", "0xFFFFFFFFFFFFFFFF", "0x8000000000000000", "0b", "0x", "1e", "1.e5",
                "1.5e-3", "2E10", "1_0.5_0", "1.", "0.0", "00012", "1e400", "1e-400", "123456789012345678901234",
                "1.0e+5", "5e-1", "1e1_0", "3.", ".5", "1..2", "0o8", "0b2", "12abc", "1e13", "1e-5", "1e-6",
                "12345678901234.5", "0.000001", "0.0000001", "1.7976931348623157e308", "4.9e-324", "1e16", "1e15",
                "123456789.125", "-0.0", "+5", "--5", "- 5", "-(5)", "-(-9223372036854775807 - 1)"]
        lit = pick(lits)
        return "let v = %s;\nprint(type_of(v));\nprint(v);\ndebug(v);" % lit
    if r < 0.6:
        parts = ['"plain"', '"esc \\t tab"', '"\\x41\\u00e9\\U0001F600"', '"quote \\" in"', '"back\\\\slash"',
                 '"\\0"', '"\\r"', '"\\a"', '"unterminated', '"line\\\ncontinued"', '"a""b"', "#\"raw \\n\"#",
                 '##"x"#y"##', "`back tick`", "`a ${1 + 2} b`", "`${\"nested\"}`", "`\\$ dollar`", "`$ plain`",
                 "`a``b`", "`${[1, 2]}`", "`${'c'}`", "`${#{a: 1}}`", "`${()}`", "`${blob(2, 65)}`", "`line1\nline2`",
                 "`${1.5e15}`", "`${let x = 3; x * 2}`", "'ab'", "''", "'\\x41'", "'\\u{41}'", "'\\u0041'",
                 "\"\\u{1F600}\"", "\"\\xff\"", "\"\\uD800\"", '"tab\there"', "`${`inner ${1}`}`", "`${x}`",
                 "\"多字节\"", "'\\t'", "`\\``", "`${ 1 }${ 2 }`", "`end$`", "`${}`"]
        lit = pick(parts)
        return "let v = %s;\nprint(type_of(v));\nprint(v);\ndebug(v);\nprint(v.len());" % lit
    if r < 0.8:
        v = pick(ARRAYS + MAPS + ["[1, [2, [3, [4]]]]", "#{a: #{b: #{c: 1}}}", "[1,]", "#{a: 1,}", "[,]", "#{,}",
                                  "#{a: 1, a: 2}", "#{\"a b\": 1, `c`: 2}", "#{1: 2}", "[1 2]", "#{a 1}",
                                  "['\\n', \"\\n\"]", "[1.0, -0.0, 1e20, 1e-20]", "#{a: 'x', b: \"y\"}"])
        return "let v = %s;\nprint(v);\ndebug(v);\nprint(v.len());" % v
    # values printed inside containers and interpolation
    vals = [any_value() for _ in range(R.randrange(1, 4))]
    return "let v = [%s];\nprint(v);\ndebug(v);\nprint(`${v[0]}`);\nprint(v[0].to_debug());\nlet m = #{k: v[0]};\nprint(m);" % ", ".join(vals)


def gen_closure():
    forms = [
        "let x = {a};\nlet f = |y| x + y;\nx = {b};\nprint(f.call(1));\nprint(x);",
        "let v = [];\nfor i in 0..3 {{ v.push(|| i); }}\nprint(v.map(|f| f.call()));",
        "let count = 0;\nlet inc = || count += 1;\ninc.call(); inc.call();\nprint(count);",
        "let f = |a, b| a * b;\nprint(f.call({a}, {b}));\nprint(f.is_anonymous());\nprint(type_of(f));",
        "let add = |x| |y| x + y;\nlet g = add.call({a});\nprint(g.call({b}));",
        "let x = {a};\nlet f = || {{ x = x * 2; x }};\nprint(f.call());\nprint(x);\nprint(is_shared(x));",
        "let f = |x| x + 1;\nprint(f({a}));",
        "let f = |x| x + 1;\nlet g = f;\nprint(g.call({a}) + f.call({b}));",
        "fn apply(f, v) {{ f.call(v) }}\nprint(apply(|x| x * 3, {a}));",
        "let x = 1;\nlet f = || x;\nlet x = 2;\nprint(f.call());",
        "let fs = [];\nfor i in 0..3 {{ let j = i * 10; fs.push(|| j); }}\nprint(fs[1].call());",
        "let m = #{{ v: {a}, get: || this.v }};\nprint(m.get());",
        "let s = \"str\";\nlet f = || s.len();\nprint(f.call());",
        "let x = {a};\nlet f = |x| x * 2;\nprint(f.call({b}));\nprint(x);",
        "let a = [1, 2, 3];\nlet f = || a.push(4);\nf.call();\nprint(a);",
        "let f = |n| if n < 2 {{ n }} else {{ n * 2 }};\nprint(f.call({a}));",
        "let f = |x| {{ return x * 2; }};\nprint(f.call({a}));",
        "let k = 5;\nlet f = Fn(\"max\").curry(k);\nprint(f.call({a}));",
        "let f = |x| x;\nprint(f.name);\nprint(f.is_anonymous);",
        "let total = 0;\n[1, 2, 3].for_each(|x| total += x);\nprint(total);",
        "let f = |x| x.len();\nprint([\"ab\", \"c\"].map(f));",
        "let x = 10;\nlet f = || {{ let x = 1; x }};\nprint(f.call() + x);",
        "let f = || throw \"boom\";\ntry {{ f.call() }} catch (e) {{ print(e); }}",
        "let g = |x| x + 1;\nlet h = |x| g.call(x) * 2;\nprint(h.call({a}));",
        "let v = 1;\nlet f = || v;\nv = 2;\nprint(f.call());\nlet w = v;\nw = 3;\nprint(v);",
        "let f = |x, y| x - y;\nprint(f.call({a}));",
        "let f = |x| x;\nprint(f.call({a}, {b}));",
    ]
    return pick(forms).format(a=pick(SMALL_INTS), b=pick(SMALL_INTS))


def gen_this():
    forms = [
        "fn inc() {{ this += 1; }}\nlet x = {a};\nx.inc();\nprint(x);",
        "fn get() {{ this }}\nprint(get());",
        "fn double() {{ this * 2 }}\nprint({a}.double());",
        "fn set_a(v) {{ this.a = v; }}\nlet m = #{{a: 1}};\nm.set_a({a});\nprint(m);",
        "fn show() {{ type_of(this) }}\nprint({v}.show());",
        "fn len2() {{ this.len() * 2 }}\nprint({s}.len2());",
        "fn f() {{ this.x }}\nlet m = #{{x: {a}}};\nprint(m.f());",
        "let m = #{{x: {a}, f: || this.x * 2}};\nprint(m.f());",
        "fn push2(v) {{ this.push(v); this.push(v); }}\nlet a = [];\na.push2({a});\nprint(a);",
        "fn p() {{ this }}\nconst C = {a};\nprint(C.p());",
        "fn m() {{ this = 5; }}\nlet x = 1;\nx.m();\nprint(x);",
        "fn m() {{ this = 5; }}\nconst x = 1;\nx.m();\nprint(x);",
        "fn int.triple() {{ this * 3 }}\nprint({a}.triple());",
        "fn string.twice() {{ this + this }}\nprint({s}.twice());",
        "fn int.triple() {{ this * 3 }}\nprint({s}.triple());",
        "let f = || this;\nprint(f.call());",
        "fn f() {{ this }}\nlet v = [1];\nprint(v.f());",
        "fn f(x) {{ this + x }}\nprint({a}.f({b}));",
        "fn f() {{ this.len() }}\nprint(f.call());",
        "let obj = #{{n: 0}};\nobj.inc = || this.n += 1;\nobj.inc();\nobj.inc();\nprint(obj.n);",
        "fn g() {{ this.y = 2; }}\nlet m = #{{}};\nm.g();\nprint(m);",
        "fn h() {{ this }}\nlet f = Fn(\"h\");\nprint({a}.call(f));",
        "print(this);",
        "fn f() {{ let t = this; t }}\nprint(f());",
    ]
    return pick(forms).format(a=pick(SMALL_INTS), b=pick(SMALL_INTS), v=any_value(), s=pick(STRS))


def gen_switch():
    subj = pick(["1", "2", "5", "42", "-1", "'a'", '"a"', '"hello"', "1.0", "true", "()", "[1, 2]", "7", "15",
                 "0", "3", "#{a: 1}", "100", "'b'", "2.5"])
    arms = []
    pats = ["1", "2", "3 | 4", "5..10", "10..=20", "'a'", '"a"', '"hello"', "true", "()", "[1, 2]", "-1", "1.0",
            "42 if x > 0", "7 if false", "0..3", "#{a: 1}", "'b' | 'c'", "2.5", "\"b\" | \"c\"", "_ if true"]
    for p in R.sample(pats, R.randrange(1, 5)):
        body = pick(["\"%s\"" % p.replace('"', "'"), "1", "{ 2 }", "x", "{ print(\"side\"); 3 }", "()",
                     "throw \"arm\"", "x * 2"])
        arms.append("    %s => %s," % (p, body))
    if R.random() < 0.6:
        arms.append("    _ => \"default\",")
    elif R.random() < 0.2:
        arms.insert(0, "    _ => \"first default\",")
    body = "\n".join(arms)
    return "let x = %s;\nlet r = switch x {\n%s\n};\nprint(r);" % (subj, body)


def gen_loop():
    forms = [
        "let r = loop {{ break {a}; }};\nprint(r);",
        "let i = 0;\nlet r = while i < 10 {{ i += 1; if i == {n} {{ break i * 2; }} }};\nprint(r);",
        "let r = for i in 0..10 {{ if i == {n} {{ break i; }} }};\nprint(r);",
        "let r = for i in 0..3 {{ }};\nprint(r);",
        "let s = 0;\nfor i in {rg} {{ s += i; }}\nprint(s);",
        "let s = [];\nfor (x, i) in {arr} {{ s.push(`${{i}}:${{x}}`); }}\nprint(s);",
        "let s = [];\nfor c in {str} {{ s.push(c); }}\nprint(s);",
        "let n = 0;\ndo {{ n += 1; }} while n < {n};\nprint(n);",
        "let n = 0;\ndo {{ n += 1; }} until n >= {n};\nprint(n);",
        "let v = [];\nfor i in range(0, {n}, 2) {{ v.push(i); }}\nprint(v);",
        "let v = [];\nfor i in range({n}, 0, -1) {{ v.push(i); }}\nprint(v);",
        "let v = [];\nfor i in 0..{n} {{ if i % 2 == 0 {{ continue; }} v.push(i); }}\nprint(v);",
        "let x = 0;\nlet r = loop {{ x += 1; if x > {n} {{ break; }} }};\nprint(r);\nprint(x);",
        "for i in {v} {{ print(i); }}",
        "let r = while false {{ }};\nprint(r);",
        "let v = [];\nfor b in {blob} {{ v.push(b); }}\nprint(v);",
        "let v = [];\nfor x in {bits} {{ v.push(x); }}\nprint(v);",
        "let v = [];\nfor x in \"abc\".chars() {{ v.push(x); }}\nprint(v);",
        "let v = [];\nfor x in 10.bits() {{ v.push(x); }}\nprint(v.len());",
        "let i = 0;\nwhile i < 3 {{ i += 1; }}\nprint(i);",
        "let v = [];\nfor i in range(0.0, 2.0, 0.5) {{ v.push(i); }}\nprint(v);",
        "let x = 5;\nlet r = if x > 3 {{ \"big\" }} else {{ \"small\" }};\nprint(r);",
        "let r = if {v} {{ 1 }} else {{ 2 }};\nprint(r);",
        "let n = 0;\nloop {{ n += 1; if n == 3 {{ break }} }}\nprint(n);",
        "let total = 0;\nfor i in 0..{n} {{ for j in 0..{n} {{ if j > i {{ break; }} total += 1; }} }}\nprint(total);",
        "let r = do {{ break 5; }} while true;\nprint(r);",
        "for i in 0..3 {{ let i = i * 2; print(i); }}",
        "let a = [1, 2, 3];\nfor x in a {{ a.push(x); }}\nprint(a);",
        "for i in 0..1 {{ break 7 }}",
        "let r = {{ 5 }};\nprint(r);",
        "let v = for i in 0..{n} {{ i }};\nprint(v);",
    ]
    return pick(forms).format(a=any_value(), n=pick(["0", "1", "2", "3", "5", "7", "10", "12"]), rg=pick(RANGES),
                              arr=pick(ARRAYS), str=pick(STRS), v=any_value(), blob=pick(BLOBS),
                              bits=pick(["7.bits()", "255.bits(2)", "5.bits(1, 2)", "(-1).bits(60..)"]))


ERRORS = ["[1][5]", "[1, 2][-3]", '"abc"[10]', '"abc"[-4]', "5[70]", "5[-65]", "1 / 0", "1 % 0", "9223372036854775807 + 1",
          "undefined_var", "undefined_fn(1)", "#{a: 1}.b.c", "5.foo", "let z = 5; z.bar = 1;", "parse_int(\"x\")",
          "parse_float(\"\")", "throw 42", "throw \"text\"", "throw #{a: 1}", "throw ()", "throw [1, 2]", "[1, 2] + 1",
          "\"a\" * 2", "true + 1", "let q = 1; q()", "Fn(\"1bad\")", "call(\"max\", 1, 2)", "1.5 as int",
          "(-9223372036854775807 - 1) / -1", "(-9223372036854775807 - 1) % -1", "2 ** -1", "2 ** 64", "abs(-9223372036854775807 - 1)",
          "\"abc\".sub_string(\"x\")", "let m = #{}; m[1]", "let a = [1]; a[\"x\"]", "blob(2)[5]", "range(0, 5, 0)",
          "[3, 1, \"a\"].sort()", "10.to_char()", "'a' + 1", "let c = 'a'; c[0]", "()[0]", "true[0]", "(1..3)[0]",
          "1.5[0]", "let f = Fn(\"abs\"); f[0]", "for x in 5.0 {}", "let n = (); n.len()", "eval(\"1 +\")",
          "eval(\"throw 5\")", "eval(\"undefined_v\")", "exit()", "exit(3)", "[1].get(\"a\")", "#{a: 1}.get(1)",
          "\"abc\".index_of()", "1..2..3", "let x = 1; x.call()", "42.call()", "Fn(\"abs\").call()",
          "Fn(\"abs\").call(1, 2)", "|x| x.call(1)", "to_int(\"5\")", "(1.0/0.0).to_int()", "1e300.to_int()",
          "\"x\".to_int()", "[].reduce(|a, b| a + b)", "[1, 2].reduce(|a| a)", "#{a: 1} + 1", "-\"a\"", "!5",
          "let u = (); u.x = 1;", "debug()", "print(1, 2)", "type_of()", "\"abc\".pad(2000000, 'x')",
          "\"x\".crop(1, 2, 3)", "0x7fffffffffffffff * 2", "[1, 2, 3].splice(1, 1, 5)", "\"a\" - 1", "1 - \"a\"",
          "'a' < \"b\"", "#{a: 1} < #{a: 2}", "[1] < [2]", "() == ()", "1 == \"1\"", "\"abc\" in 5", "1 in 5"]


def gen_try():
    err = pick(ERRORS)
    r = R.random()
    if r < 0.5:
        body = "try {\n    let r = %s;\n    print(r);\n} catch (e) {\n    print(type_of(e));\n    if type_of(e) == \"map\" {\n        print(e.error);\n        %s\n    } else {\n        print(e);\n    }\n}" % (
            err, pick(["print(e.index);", "print(e.length);", "print(e.function);", "print(e.variable);",
                       "print(e.property == ());", "print(e.requested);", "print(e.actual);", "print(e.keys());",
                       "print(e.line);", "", "print(e.source);", "print(e.len());"]))
        return body
    if r < 0.7:
        return "let r = %s;\nprint(r);" % err
    if r < 0.8:
        return "fn f(x) {\n    %s\n}\ntry { f(1) } catch (e) { print(type_of(e)); print(if type_of(e) == \"map\" { e.error } else { e }); }\nf(2);" % err
    if r < 0.9:
        return "try {\n    throw %s;\n} catch (e) {\n    print(e);\n    try { throw; } catch (e2) { print(e2); }\n}" % any_value()
    return "let r = try { %s } catch { \"caught\" };\nprint(r);\ntry { %s } catch { print(\"no var\"); }" % (err, err)


def gen_eval():
    forms = [
        'print(eval("1 + 2"));', 'let x = 10;\nprint(eval("x * 2"));', 'eval("let y = 5;");\nprint(y);',
        'let x = 1;\neval("x = 7");\nprint(x);', 'print(eval("fn f() { 3 } f()"));', 'print(eval(""));',
        'print(eval("let a = 1;"));', 'try { eval("let = ;") } catch (e) { print(type_of(e)); print(e.error); }',
        'let x = 100;\neval("let x = x - 1000");\nprint(x);', 'print(eval("throw 9"));', 'print(eval("[1, 2, 3].len()"));',
        'let s = "print(\\"inner\\")";\neval(s);', 'print(eval(42));', 'print(eval("eval(\\"1 + 1\\")"));',
        'fn f() { eval("let q = 3;"); q }\nprint(f());', 'const C = 3;\nprint(eval("C + 1"));',
        'eval("const K = 4;");\nprint(K);', 'let r = eval("{ let z = 2; z * z }");\nprint(r);',
        'print(eval("return 5; 6"));', 'print(eval("1;"));', 'print(eval("if true { 1 } else { 2 }"));',
        'let v = [1];\neval("v.push(2)");\nprint(v);', 'print(eval("let x = 1; x") + eval("2"));',
        'eval("fn g() { 1 }");\nprint(g());', 'print(is_def_var("x"));\nlet x = 1;\nprint(is_def_var("x"));',
        'print(is_def_fn("f", 0));\nfn f() {}\nprint(is_def_fn("f", 0));\nprint(is_def_fn("f", 1));',
        'let a = 1;\nprint(eval("a + b"));', 'print(eval("1 +"));', 'print(eval("break"));',
        'let x = 5;\nfn h() { eval("x") }\nprint(h());',
    ]
    return pick(forms)


def gen_fncall():
    forms = [
        'fn add(a, b) {{ a + b }}\nlet f = Fn("add");\nprint(f.call({a}, {b}));\nprint(call(f, {a}, {b}));',
        'fn add(a, b) {{ a + b }}\nlet f = Fn("add").curry({a});\nprint(f.call({b}));\nprint(f);',
        'let f = Fn("max");\nprint(f.call({a}, {b}));', 'print(call("max", {a}, {b}));',
        'let f = Fn("{name}");\nprint(f.name);\nprint(f);', 'fn dbl(x) {{ x * 2 }}\nprint(dbl.call({a}));',
        'fn dbl(x) {{ x * 2 }}\nlet f = dbl;\nprint(type_of(f));', 'let f = Fn("abs");\nprint(f.call({a}));',
        'fn three(a, b, c) {{ a + b + c }}\nlet f = Fn("three").curry(1).curry(2);\nprint(f.call({a}));',
        'let f = curry(Fn("max"), {a});\nprint(f.call({b}));', 'fn f() {{ 1 }}\nfn f(x) {{ 2 }}\nprint(f());\nprint(f(1));',
        'fn f(a) {{ a }}\nprint(f());', 'fn f(a, a) {{ a }}', 'fn f() {{ 1 }}\nfn f() {{ 2 }}', 'fn f(x) {{ x = 5; x }}\nlet y = 1;\nprint(f(y));\nprint(y);',
        'fn f(arr) {{ arr.push(1); }}\nlet a = [];\nf(a);\nprint(a);', 'fn f(x) {{ return x + 1; }}\nprint(f({a}));',
        'fn f(x) {{ if x > 0 {{ return "pos"; }} "neg" }}\nprint(f({a}));', 'fn fact(n) {{ if n <= 1 {{ 1 }} else {{ n * fact(n - 1) }} }}\nprint(fact({n}));',
        'fn fib(n) {{ if n < 2 {{ n }} else {{ fib(n - 1) + fib(n - 2) }} }}\nprint(fib({n}));',
        'fn f() {{ g() }}\nfn g() {{ 7 }}\nprint(f());', 'fn f(x) {{ x }}\nprint(f!(1));',
        'fn f() {{ x }}\nlet x = 5;\nprint(f());', 'let x = 5;\nfn f() {{ x = 6; }}\nf!();\nprint(x);',
        'fn deep(n) {{ if n == 0 {{ 0 }} else {{ 1 + deep(n - 1) }} }}\nprint(deep({deep}));',
        'let f = Fn("abs");\nprint(f == Fn("abs"));\nprint(f != Fn("sign"));', 'print(Fn("abs").is_anonymous());',
        'let m = #{{f: Fn("abs")}};\nprint(m.f.call(-3));', 'fn f() {{ }}\nprint(f());', 'fn print() {{ 1 }}',
        'fn f(x) {{ x }}\nlet f = 5;\nprint(f(3));', 'let g = Fn("f");\nprint(g.call());', 'fn f() {{ 1 }}\nprint(call(Fn("f")));',
        'print(Fn("to_upper").call("ab"));', 'print("ab".call(Fn("to_upper")));', 'let f = |x| x + 1;\nprint(call(f, {a}));',
        'fn f(a, b) {{ a - b }}\nprint([{a}, {b}].reduce(Fn("f"), 0));', 'print([1, 2, 3].map("to_string"));',
        'private fn p() {{ 1 }}\nprint(p());', 'fn f() {{ 1 }}\nprint(f.name);', 'print(Fn("").name);', 'print(Fn("a::b"));',
        'print(Fn("anon$x").is_anonymous());',
    ]
    return pick(forms).format(a=pick(SMALL_INTS), b=pick(SMALL_INTS), n=pick(["0", "1", "5", "10", "15", "20"]),
                              name=pick(["abs", "foo", "1x", "", "a b", "x_y", "é", "_under", "a$b"]),
                              deep=pick(["10", "30", "60", "63", "64", "65", "100"]))


def gen_const():
    forms = [
        'const X = {a};\nprint(X);\nX = 2;', 'const X = {a};\nfn f() {{ global::X }}\nprint(f());',
        'const X = [1];\nX.push(2);\nprint(X);', 'const X = [1];\nprint(X.len());', 'const X = #{{a: 1}};\nX.a = 2;',
        'const X = {a};\nlet X = 2;\nprint(X);', 'const X = {a};\nfn f() {{ X }}\nprint(f());',
        'let x = {a};\nfn f() {{ global::x }}\nprint(f());', 'print(global::Y);', 'const S = "s";\nS += "t";',
        'const A = {a};\nconst B = A * 2;\nprint(B);', 'const X = {a};\nprint(global::X);',
        'const X = [3, 1, 2];\nlet y = X;\ny.sort();\nprint(y);\nprint(X);', 'const M = #{{a: 1}};\nprint(M.a);\nprint(M["a"]);',
        'const C = {a};\nfn f() {{ const C = 9; C + global::C }}\nprint(f());', 'const X;',
        'const X = {a};\nX += 1;', 'const X = "abc";\nprint(X.to_upper());\nX.make_upper();\nprint(X);',
        'const X = "abc";\nX.clear();\nprint(X);', 'const X = [1, 2];\nX[0] = 5;', 'const X = 1;\nconst X = 2;\nprint(X);',
        'let x = 1;\nconst x = 2;\nprint(x);', 'fn f() {{ global::Z = 1; }}', 'const V = [1, 2];\nfor x in V {{ print(x); }}',
        'const E = ();\nprint(E ?? "d");', 'const T = true;\nif T {{ print("t"); }}',
    ]
    return pick(forms).format(a=pick(SMALL_INTS))


def gen_import():
    forms = [
        'import "x";', 'import "x" as y;', 'import "x" as y;\nprint(y::z);', 'let a = "m";\nimport a as b;\nprint(1);',
        'try { import "x" as y; } catch (e) { print(e.error); }', 'try { import "x" as y; print(2); } catch (e) { print(e.error); }',
        'print(x::y);', 'print(x::y(1));', 'import 5 as y;', 'import "x" as;', 'import;', 'import "a/b" as c;\nprint(c::d);',
        'fn f() { import "x" as y; }\nf();', 'export const X = 1;\nprint(X);', 'export let y = 2;\nprint(y);', 'let z = 1;\nexport z as w;\nprint(z);',
        'fn f() { export const X = 1; }', 'if true { import "q" as r; }\nprint(1);', 'print(1);\nimport "late";\nprint(2);',
        'import "x" as y;\nprint(1);', 'let m = "x"; import m;', 'import "" as e;',
    ]
    return pick(forms)


RESERVED = ["go", "var", "sync", "async", "await", "yield", "default", "void", "null", "nil", "spawn", "thread",
            "module", "package", "super", "new", "use", "with", "is", "as", "case", "public", "protected",
            "static", "shared", "goto", "exit", "match", "Fn", "call", "curry", "eval", "type_of", "print", "debug",
            "is_def_var", "is_def_fn", "is_shared", "this", "global", "private", "export", "import", "fn", "let",
            "const", "true", "false", "in", "_", "_x", "__", "x_", "_1", "catch", "try", "throw", "switch", "until",
            "do", "loop", "while", "for", "if", "else", "return", "break", "continue"]


def gen_syntax():
    r = R.random()
    if r < 0.35:
        name = pick(RESERVED)
        form = pick(["let {n} = 1;\nprint({n});", "fn {n}() {{ 1 }}\nprint({n}());", "const {n} = 2;\nprint({n});",
                     "let m = #{{{n}: 1}};\nprint(m);", "fn f({n}) {{ {n} }}\nprint(f(3));", "let v = |{n}| {n};\nprint(v.call(2));",
                     "for {n} in 0..2 {{ print({n}); }}", "print({n});", "let x = #{{a: 1}};\nprint(x.{n});"])
        return form.format(n=name)
    snippets = ["let x = 1 +;", "let = 5;", "print(1", "print(1))", "fn f( { }", "if x { 1 } else", "let x = [1, 2;",
                "let m = #{a: };", "x ++;", "let a = 1; a++;", "let a = 1; --a;", "1 = 2;", "let 1x = 3;", "for i in 42 {}",
                "if 1 { print(1); }", "while 1 {}", "let x = if true { 1 };", "switch 1 { 1 => 2 3 => 4 }", "let s = \"abc;",
                "let c = 'ab';", "/* unterminated", "let x = 1 let y = 2;", "{", "}", "fn f() { fn g() {} }", "return return;",
                "break;", "continue;", "let x = 5; x.;", "a.b.c = ;", "#{a: 1}.", "[1, 2][;", "let f = |x x;",
                "let f = |x| ;", "throw;", "try { } catch { }", "try { }", "catch (e) {}", "do { } while;", "loop;",
                "let x = (1, 2);", "let x = 1 ?? ;", "x ?.;", "let t = true && ;", "5 +* 3;", "let x = 1; x += ;",
                "\\", "@", "let x = `unterminated", "let x = `${1 + }`;", "fn f(,) {}", "fn (x) {}", "let x = fn() {};",
                "if true { 1 } else if { 2 }", "let a = [1 2];", "switch { }", "switch 1 { _ => 1, 2 => 3 }",
                "let x; x = 1; print(x);", "let x = 1;; print(x);", "print(1);;;", "print((1));", "print(( ));",
                "print(());", "print(1.);", "print(1.e3);", "print(.5);", "let x = 1_;", "print(0x);", "let 𝛂 = 1;",
                "print('');", "let a = 1 < 2 < 3;", "let a = 1 == 2 == 3;", "print(!true == false);", "print(-2 ** 2);",
                "print(2 ** 3 ** 2);", "print(1 + 2 * 3 - 4 / 2 % 3);", "print(1 << 2 + 1);", "print(5 & 3 | 2 ^ 1);",
                "print(true || false && false);", "print(1 < 2 && 2 < 3);", "print(1..3 == 1..3);", "print(1 ?? 2 + 3);",
                "let x = 5 in [5];", "print(\"a\" in \"abc\" == true);", "fn f(x) { x } print(f(1));", "let x = {}; print(x);",
                "let x = #{}; print(x);", "if true { } else { } print(1);", "let x = if true { 1 } else { 2 } print(x);",
                "print(1) print(2);", "let x = { 1 } + 2; print(x);", "{ 1 } + 2", "let a = 1\nlet b = 2", "print(`a`b`);"]
    return pick(snippets)


def gen_opcount():
    n = pick([1000, 10000, 50000, 90000, 99000, 100000, 110000, 120000, 124000, 125000, 126000, 140000, 160000,
              166000, 167000, 190000, 200000, 249000, 250000, 251000, 300000, 330000, 333000, 334000, 490000,
              499000, 500000, 501000])
    body = pick(["n += i % 3;", "n += 1;", "n = n + i;", "if i > 5 { n += 1; }", "n += i * 2 - 1;",
                 "let t = i; n += t;", "n += if i % 2 == 0 { 1 } else { 2 };", "", "n = max(n, i);",
                 "n += [i].len();", "n += \"a\".len();", "if i == -1 { break; }", "n ^= i;", "n += i.abs();"])
    loop = pick(["for i in 0..{n} {{ {body} }}", "let i = 0;\nwhile i < {n} {{ {body} i += 1; }}",
                 "let i = 0;\nloop {{ if i >= {n} {{ break; }} {body} i += 1; }}",
                 "for i in range(0, {n}) {{ {body} }}", "let i = 0;\ndo {{ {body} i += 1; }} while i < {n};"])
    return "let n = 0;\n%s\nprint(n);" % loop.format(n=n, body=body)


def gen_limits():
    forms = [
        'let s = "x";\nfor i in 0..25 {{ s += s; }}\nprint(s.len());', 'let a = [];\nfor i in 0..{n} {{ a.push(i); }}\nprint(a.len());',
        'let m = #{{}};\nfor i in 0..{n} {{ m[i.to_string()] = i; }}\nprint(m.len());', 'fn f(n) {{ f(n + 1) }}\nf(0);',
        'fn f(n) {{ if n == 0 {{ 0 }} else {{ f(n - 1) + 1 }} }}\nprint(f({d}));', 'let s = "ab";\nprint(s.pad({n}, "x").len());',
        'let a = [1];\na.pad({n}, 0);\nprint(a.len());', 'let b = blob({n});\nprint(b.len());', 'loop {{ }}',
        'let s = "";\ns.pad({n}, "é");\nprint(s.len());', 'let a = [0];\nfor i in 0..18 {{ a += a; }}\nprint(a.len());',
        'print(range(0, {n}).len());', 'let x = [[[[[[[[[[[[1]]]]]]]]]]]];\nprint(x);',
        'let a = [];\nlet b = a;\nfor i in 0..{n} {{ b.push(i); }}\nprint(b.len());',
        'let s = "x".pad(1048576, "y");\nprint(s.len());', 'let s = "x".pad(1048577, "y");\nprint(s.len());',
    ]
    return pick(forms).format(n=pick(["10", "1000", "99999", "100000", "100001", "200000"]),
                              d=pick(["10", "50", "62", "63", "64", "65"]))


def gen_misc():
    forms = [
        "print(type_of({v}));", "print({v}.to_string());", "print(to_debug({v}));", "debug({v});",
        "print(`${{{v}}}`);", "print(\"\" + {v});", "print({v} + \"\");", "let x = {v};\nx = {w};\nprint(x);",
        "print({v} == {w});", "print({v} != {w});", "let a = {v};\nlet b = a;\nprint(a == b);",
        "print([{v}, {w}]);", "print(#{{a: {v}}});", "let x = {v};\nprint(x ?? \"none\");", "print({v}.type_of());",
        "print(is_shared({v}));", "print({v} in [{v}]);", "print(size_of({v}));", "let r = {v};\nr;",
        "print(({v}).len);", "print({v}.len);", "print({v}.is_empty);", "let x = {v};\nprint(x?.len());",
        "let x = {v};\nprint(x?[0]);", "let m = #{{a: #{{b: {v}}}}};\nprint(m.a.b);\nprint(m?.a?.c?.d);",
        "let x = ();\nprint(x?.foo);\nprint(x?[1]);", "let a = [1, [2, 3]];\na[1][0] = {v};\nprint(a);",
        "let m = #{{}};\nm.x = {v};\nm[\"y\"] = {w};\nprint(m);", "let s = \"abc\";\ns[1] = {v};\nprint(s);",
        "let n = 0;\nn[3] = true;\nprint(n);", "let n = 255;\nprint(n[0..4]);\nn[0..4] = 0;\nprint(n);",
        "let n = 10;\nprint(n[1..99]);", "let r = 5..1;\nprint(r.is_empty());", "print((1..3).contains(2));",
        "let x = {v};\nswitch type_of(x) {{ \"i64\" => print(\"int\"), _ => print(\"other\") }}",
    ]
    return pick(forms).format(v=any_value(), w=any_value())


EDGE_INTS = ["-100", "-9", "-5", "-4", "-3", "-2", "-1", "0", "1", "2", "3", "4", "5", "6", "9", "63", "64", "65", "100",
             "9223372036854775807", "(-9223372036854775807 - 1)"]


def edge_range():
    a, b = pick(EDGE_INTS[:-2]), pick(EDGE_INTS[:-2])
    form = pick(["{a}..{b}", "{a}..={b}", "{a}..{b}", "{a}..={b}", "{a}..", "..{b}", "..={b}"])
    return form.format(a=a, b=b)


def edge_arg():
    return edge_range() if R.random() < 0.3 else pick(EDGE_INTS)


def gen_spans():
    """Positions, spans and ranges given to the array, BLOB, string and bit functions."""
    obj = pick(["[1, 2, 3, 4]", "[]", "[10]", "blob(4, 7)", "blob()", '"héllo"', '""', '"ab"', "0x5555aaaa0f0f1234",
                "-1", "0"])
    fns = {"arr": ["get", "set", "remove", "insert", "extract", "retain", "drain", "splice", "split", "truncate",
                   "chop", "pad"],
           "str": ["sub_string", "crop", "chars", "split", "truncate", "get", "set", "index_of", "pad", "pop"],
           "int": ["get_bit", "set_bit", "get_bits", "set_bits", "bits"]}
    kind = "str" if obj.startswith('"') else "int" if obj[0] in "-0" and not obj.startswith("[") else "arr"
    name = pick(fns[kind])
    args = [edge_arg() for _ in range(R.choice([1, 1, 2]))]
    if name in ("set", "insert", "pad") or (name == "splice"):
        args.append({"arr": "9" if "blob" in obj else '"x"', "str": "'x'", "int": "0"}[kind] if name != "splice" else
                    ("blob(1, 9)" if "blob" in obj else "[9]"))
    if name == "set_bit":
        args = [pick(EDGE_INTS), pick(["true", "false"])]
    if name == "set_bits":
        args = [edge_arg(), "0"] if R.random() < 0.5 else [pick(EDGE_INTS), pick(EDGE_INTS), "0"]
    if name == "index_of":
        args = [pick(['"l"', "'l'", '""']), pick(EDGE_INTS)]
    lines = ["let x = %s;" % obj, "let r = x.%s(%s);" % (name, ", ".join(args)), "print(type_of(r));"]
    if name in ("chars", "bits"):
        lines.append("let a = []; for v in r { a.push(v); } print(a);")
    else:
        lines.append("print(r);")
    lines.append("print(x);")
    if R.random() < 0.4 and kind != "arr" or "blob" in obj:
        idx = edge_range() if R.random() < 0.7 else pick(EDGE_INTS)
        lines.append("let y = x; print(y[%s]);" % idx)
        if R.random() < 0.5:
            lines.append("y[%s] = %s; print(y);" % (idx, {"str": '"XY"', "int": "0", "arr": "1"}[kind] if ".." in idx else
                                                   {"str": "'Z'", "int": "true", "arr": "1"}[kind]))
    return "\n".join(lines)


def gen_sorting():
    """Sorting, callbacks and comparisons on arrays of mixed values."""
    items = [any_value() for _ in range(R.randrange(0, 6))]
    if R.random() < 0.4:
        t = pick(["int", "float", "str", "char", "bool"])
        items = [value_of(t) for _ in range(R.randrange(0, 7))]
    arr = "[%s]" % ", ".join(items)
    call = pick(["sort()", "sort_desc()", "sort(%s)" % arg_of("cb2"), "sort_by(%s)" % arg_of("cb2"), "dedup()",
                 "dedup(%s)" % arg_of("cb2"), "filter(%s)" % arg_of("cb1"), "map(%s)" % arg_of("cb1"),
                 "all(%s)" % arg_of("cb1"), "some(%s)" % arg_of("cb1"), "retain(%s)" % arg_of("cb1"),
                 "drain(%s)" % arg_of("cb1"), "index_of(%s)" % arg_of("cb1"), "find(%s)" % arg_of("cb1"),
                 "find_map(%s)" % arg_of("cb1"), "reduce(%s)" % arg_of("cb2"), "reduce(%s, 0)" % arg_of("cb2"),
                 "contains(%s)" % any_value(), "index_of(%s)" % any_value()])
    return "let a = %s;\nlet r = a.%s;\nprint(r);\nprint(a);" % (arr, call)


def gen_text():
    """Values printed, debugged, interpolated and turned to JSON."""
    v = pick([any_value(), pick(FLOATS), pick(CHARS), pick(STRS), "%r" % (R.uniform(-1, 1) * 10 ** R.randrange(-20, 20))])
    v = v.replace("e+", "e")
    form = pick(["print(%s);", "debug(%s);", "print([%s]);", "print(#{a: %s});", "print(`${%s}`);", "print(to_json(#{a: %s}));",
                 "print((%s).to_debug());", "print(\"\" + %s);", "let s = \"x\"; s += %s; print(s);"])
    return form % v


KINDS = {
    "stdlib_string": (lambda: gen_method("str"), 8), "stdlib_char": (lambda: gen_method("char"), 2),
    "stdlib_array": (lambda: gen_method("array"), 8), "stdlib_map": (lambda: gen_method("map"), 4),
    "stdlib_blob": (lambda: gen_method("blob"), 4), "stdlib_int": (lambda: gen_method("int"), 5),
    "stdlib_float": (lambda: gen_method("float"), 5), "stdlib_range": (lambda: gen_method("range"), 2),
    "stdlib_bool": (lambda: gen_method("bool"), 1), "stdlib_fnptr": (lambda: gen_method("fn"), 1),
    "stdlib_unit": (lambda: gen_method("unit"), 1), "stdlib_global": (gen_global, 4),
    "operators": (gen_operator, 10), "literals": (gen_literal, 6), "closures": (gen_closure, 4),
    "this": (gen_this, 3), "switch": (gen_switch, 4), "loops": (gen_loop, 5), "try_catch": (gen_try, 7),
    "eval": (gen_eval, 3), "fn_call_curry": (gen_fncall, 5), "const_global": (gen_const, 3),
    "imports": (gen_import, 2), "syntax": (gen_syntax, 6), "op_count": (gen_opcount, 3),
    "limits": (gen_limits, 2), "misc": (gen_misc, 5),
    "stdlib_spans": (gen_spans, 4), "stdlib_sorting": (gen_sorting, 3), "text_forms": (gen_text, 3),
}


def write_scripts(kinds, rng):
    """Writes <out>/<kind>/<n>.rhai for the command line's --seed, --count, --out and --kinds,
    each kind drawn by its weight from `kinds` (name -> (generator, weight)), no script twice."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=5000)
    ap.add_argument("--out", required=True)
    ap.add_argument("--kinds", default=None, help="comma-separated kinds to generate (default: all)")
    args = ap.parse_args()
    rng.seed(args.seed)
    names = sorted(kinds) if not args.kinds else sorted(args.kinds.split(","))
    weights = [kinds[k][1] for k in names]
    seen = set()
    n = 0
    tries = 0
    while n < args.count and tries < args.count * 20:
        tries += 1
        kind = rng.choices(names, weights=weights)[0]
        text = kinds[kind][0]() + "\n"
        if text in seen:
            continue
        seen.add(text)
        d = os.path.join(args.out, kind)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "%05d.rhai" % n), "w") as f:
            f.write(text)
        n += 1
    print("wrote %d scripts" % n)


if __name__ == "__main__":
    write_scripts(KINDS, R)
