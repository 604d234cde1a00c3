#!/usr/bin/python3
"""Writes one script for every standard function form crossed with edge values of its object and
arguments, called as a method and as a function, and with one argument too many or too few, for
comparing the engine with the language's own interpreter (see compare.py). Unlike gen_scripts.py
nothing is drawn at random: every form meets the same catalogue of edge values. Not used by the
build or the tests.

    gen_calls.py --out /tmp/calls [--per-form 24]

Writes <out>/<package>/<n>.rhai; each script prints the result's type, its text, its debug text
and the object afterwards, so that changes made in place show.
"""
import argparse
import itertools
import os

VALUES = {
    "int": ["0", "1", "-1", "7", "-7", "42", "63", "64", "-64", "100", "255", "256", "9223372036854775807",
            "(-9223372036854775807 - 1)", "1000000", "-1000000"],
    "idx": ["0", "1", "2", "-1", "-2", "3", "5", "-5", "10", "-10", "100", "9223372036854775807",
            "(-9223372036854775807 - 1)"],
    "float": ["0.0", "-0.0", "1.0", "-1.0", "0.5", "1.5", "-2.5", "2.5", "0.1", "(0.1 + 0.2)", "1e20", "1e-20",
              "123456789.125", "1e15", "1e16", "1e17", "1e-5", "1e-6", "1e-7", "1e300", "-1e300", "1e308",
              "5e-324", "(1.0 / 0.0)", "(-1.0 / 0.0)", "(0.0 / 0.0)", "3.0", "9007199254740993.0",
              "0.000123", "100.0", "1e21", "12345678901234567890.0", "2.718281828459045", "-0.5"],
    "str": ['""', '"a"', '"abc"', '"Hello, World!"', '"  pad  "', '"héllo"', '"日本語"', '"a,b,,c"', '"123"',
            '"-45"', '"3.14"', '"1e3"', '" 12 "', '"+7"', '"0x1F"', '"abcabc"', '"\\t\\n"', '"ß"', '"ǅ"',
            '"İ"', '"a b  c"', '"x"'],
    "numtext": ['""', '"0"', '"42"', '"-42"', '"+42"', '" 42"', '"42 "', '"4_2"', '"0x1F"', '"1F"', '"ff"', '"FF"',
                '"0b101"', '"101"', '"0o17"', '"17"', '"9223372036854775807"', '"9223372036854775808"',
                '"-9223372036854775808"', '"-9223372036854775809"', '"3.14"', '"-0.0"', '"1e3"', '"1E3"',
                '"1e"', '"e5"', '".5"', '"5."', '"inf"', '"-inf"', '"infinity"', '"Infinity"', '"NaN"', '"nan"',
                '"1e400"', '"1e-400"', '"1_000.5"', '"abc"', '"12abc"', '"-"', '"+"', '"--1"', '"１２"', '"z"',
                '"0.1"', '"123456789012345678901234567890"', '"\\n7"', '"7\\t"'],
    "radix": ["2", "8", "10", "16", "36", "0", "1", "37", "-1", "3"],
    "char": ["'a'", "'Z'", "'é'", "' '", "'0'", "'\\n'", "'日'", "'ß'", "'ǅ'", "'-'", "'İ'"],
    "array": ["[]", "[1]", "[1, 2, 3]", "[3, 1, 2]", '[1, "a", true]', "[[1, 2], [3]]", "[1.5, -0.0, 1e20]",
              '["b", "a", "c"]', "[1, 2, 2, 3, 3, 3]", "[(), 1]", "[#{a: 1}]", "[5, 4, 3, 2, 1]", "[1, 2.0]",
              "['c', 'a']", "[true, false]"],
    "map": ["#{}", "#{a: 1}", '#{a: 1, b: "x"}', "#{x: [1, 2]}", "#{b: 2, a: 1, c: 3}", '#{"key with space": 1}',
            "#{n: #{m: 1}}", "#{a: (), b: true}", "#{f: 1.5, g: -0.0, h: 1e20}"],
    "key": ['"a"', '"b"', '"z"', '""', '"key with space"'],
    "blob": ["blob()", "blob(3)", "blob(4, 0x41)", "blob(2, 300)", "blob(5, -1)", '"hi".to_blob()',
             "[1, 2, 3, 255].to_blob()", "[1, 2, 3, 4, 5, 6, 7, 8].to_blob()"],
    "byte": ["0", "1", "65", "255", "256", "-1", "1000"],
    "range": ["0..3", "1..=5", "-2..2", "5..1", "0..0", "3..=3", "2..", "..3", "..=2", "1..=0", "0..100",
              "(-9223372036854775807 - 1)..9223372036854775807"],
    "bool": ["true", "false"],
    "unit": ["()"],
    "fn": ['Fn("abs")', "|x| x + 1", "|x, y| x * y", "|| 42", 'Fn("to_upper")', "|x| x > 1"],
    "cb1": ["|x| x > 1", "|x| x * 2", "|x, i| i > 0", "|x| x", "|| this > 1", '"is_odd"', "|x| ()", "|x| 1 / 0",
            "|a, b, c| a", '"no_such_fn"'],
    "cb2": ["|a, b| a + b", "|a, b| b - a", "|a, b| a > b", "|a, b| if a < b { -1 } else { 1 }", '"max"',
            "|a| a", "|a, b| ()", "|a, b, c| a + b"],
    "mapcb": ["|k, v| v > 1", "|k, v| k == \"a\"", "|k| k", "|k, v| ()", '"is_odd"'],
    "any": ["()", "1", "-0.0", '"s"', "'c'", "true", "[1, 2]", "#{a: 1}", "0..2", "blob(1)", 'Fn("abs")'],
}

# package -> object type -> {name: [forms]}; a form lists the argument kinds after the object.
PACKAGES = {
    "arith_int": ("int", {
        "abs": [[]], "sign": [[]], "is_zero": [[]], "is_odd": [[]], "is_even": [[]], "min": [["int"], ["float"]],
        "max": [["int"], ["float"]], "to_float": [[]], "to_int": [[]], "to_string": [[]], "to_debug": [[]],
        "to_hex": [[]], "to_octal": [[]], "to_binary": [[]], "to_char": [[]], "pow": [["int"]], "sqrt": [[]],
        "float": [[]], "clamp": [["int", "int"]], "is_nan": [[]], "is_finite": [[]], "round": [[]], "floor": [[]],
    }),
    "arith_float": ("float", {
        "abs": [[]], "sign": [[]], "is_zero": [[]], "min": [["float"], ["int"]], "max": [["float"], ["int"]],
        "to_int": [[]], "to_float": [[]], "to_string": [[]], "to_debug": [[]], "floor": [[]], "ceiling": [[]],
        "round": [[], ["int"]], "int": [[]], "fraction": [[]], "is_nan": [[]], "is_finite": [[]],
        "is_infinite": [[]], "to_hex": [[]], "is_odd": [[]], "pow": [["float"], ["int"]],
    }),
    "math": ("float", {
        "sqrt": [[]], "exp": [[]], "ln": [[]], "log": [[], ["float"], ["int"]], "sin": [[]], "cos": [[]],
        "tan": [[]], "asin": [[]], "acos": [[]], "atan": [[], ["float"]], "sinh": [[]], "cosh": [[]],
        "tanh": [[]], "asinh": [[]], "acosh": [[]], "atanh": [[]], "hypot": [["float"]], "to_degrees": [[]],
        "to_radians": [[]], "cbrt": [[]], "log10": [[]], "log2": [[]], "trunc": [[]],
    }),
    "math_int": ("int", {
        "sqrt": [[]], "exp": [[]], "ln": [[]], "log": [[], ["int"]], "sin": [[]], "atan": [["int"]],
        "hypot": [["int"]], "to_degrees": [[]], "ceiling": [[]], "int": [[]], "fraction": [[]],
    }),
    "bits": ("int", {
        "get_bit": [["idx"]], "set_bit": [["idx", "bool"]], "get_bits": [["idx", "idx"], ["range"]],
        "set_bits": [["idx", "idx", "int"], ["range", "int"]], "bits": [[], ["idx"], ["idx", "idx"], ["range"]],
        "count_ones": [[]], "leading_zeros": [[]], "trailing_zeros": [[]],
    }),
    "parse": ("numtext", {
        "parse_int": [[], ["radix"]], "parse_float": [[]], "to_int": [[]], "to_float": [[]],
    }),
    "string": ("str", {
        "len": [[]], "bytes": [[]], "is_empty": [[]], "to_upper": [[]], "to_lower": [[]], "make_upper": [[]],
        "make_lower": [[]], "trim": [[]], "contains": [["str"], ["char"]], "starts_with": [["str"]],
        "ends_with": [["str"]], "index_of": [["str"], ["char"], ["str", "idx"], ["char", "idx"]],
        "sub_string": [["idx"], ["idx", "idx"], ["range"]], "crop": [["idx"], ["idx", "idx"], ["range"]],
        "truncate": [["idx"]], "pad": [["idx", "char"], ["idx", "str"]],
        "replace": [["str", "str"], ["char", "char"], ["str", "char"], ["char", "str"]],
        "remove": [["str"], ["char"]], "pop": [[], ["idx"]], "clear": [[]], "chars": [[], ["idx"], ["idx", "idx"],
                                                                                      ["range"]],
        "to_chars": [[]], "get": [["idx"]], "set": [["idx", "char"]], "split": [[], ["str"], ["char"], ["idx"],
                                                                                ["str", "idx"], ["char", "idx"]],
        "split_rev": [["str"], ["char"], ["str", "idx"], ["char", "idx"]], "to_blob": [[]], "append": [["any"]],
        "to_string": [[]], "to_debug": [[]], "min": [["str"]], "max": [["str"]], "trim_start": [[]],
        "trim_end": [[]], "reverse": [[]], "shift": [[]], "insert": [["idx", "char"]], "extract": [["idx"]],
    }),
    "char": ("char", {
        "to_upper": [[]], "to_lower": [[]], "make_upper": [[]], "make_lower": [[]], "to_int": [[]],
        "to_string": [[]], "to_debug": [[]], "is_whitespace": [[]], "is_digit": [[]], "is_alphabetic": [[]],
        "len": [[]], "min": [["char"]], "max": [["char"]], "is_uppercase": [[]],
    }),
    "array": ("array", {
        "len": [[]], "is_empty": [[]], "get": [["idx"]], "set": [["idx", "any"]], "push": [["any"]],
        "append": [["array"], ["any"]], "insert": [["idx", "any"]], "pop": [[]], "shift": [[]], "remove": [["idx"]],
        "clear": [[]], "truncate": [["idx"]], "chop": [["idx"]], "reverse": [[]], "pad": [["idx", "any"]],
        "extract": [["idx"], ["idx", "idx"], ["range"]], "splice": [["idx", "idx", "array"], ["range", "array"]],
        "split": [["idx"]], "contains": [["any"]], "index_of": [["any"], ["any", "idx"], ["cb1"], ["cb1", "idx"]],
        "filter": [["cb1"]], "map": [["cb1"]], "reduce": [["cb2"], ["cb2", "any"]],
        "reduce_rev": [["cb2"], ["cb2", "any"]], "for_each": [["cb1"]], "some": [["cb1"]], "all": [["cb1"]],
        "find": [["cb1"], ["cb1", "idx"]], "find_map": [["cb1"], ["cb1", "idx"]],
        "retain": [["cb1"], ["idx", "idx"], ["range"]], "drain": [["cb1"], ["idx", "idx"], ["range"]],
        "dedup": [[], ["cb2"]], "sort": [[], ["cb2"]], "sort_desc": [[]], "zip": [["array", "cb2"]],
        "to_string": [[]], "to_debug": [[]], "is_shared": [[]], "join": [["str"]], "max": [[]],
    }),
    "map": ("map", {
        "len": [[]], "is_empty": [[]], "get": [["key"]], "set": [["key", "any"]], "remove": [["key"]],
        "clear": [[]], "contains": [["key"]], "keys": [[]], "values": [[]], "mixin": [["map"]],
        "fill_with": [["map"]], "filter": [["mapcb"]], "retain": [["mapcb"]], "drain": [["mapcb"]],
        "to_json": [[]], "to_string": [[]], "to_debug": [[]], "map": [["mapcb"]], "insert": [["key", "any"]],
    }),
    "blob": ("blob", {
        "len": [[]], "is_empty": [[]], "get": [["idx"]], "set": [["idx", "byte"]], "push": [["byte"]],
        "append": [["blob"], ["byte"], ["str"], ["char"]], "insert": [["idx", "byte"]], "pop": [[]], "shift": [[]],
        "remove": [["idx"]], "clear": [[]], "truncate": [["idx"]], "chop": [["idx"]], "reverse": [[]],
        "pad": [["idx", "byte"]], "extract": [["idx"], ["idx", "idx"], ["range"]],
        "splice": [["idx", "idx", "blob"], ["range", "blob"]], "split": [["idx"]],
        "drain": [["idx", "idx"], ["range"]], "retain": [["idx", "idx"], ["range"]], "contains": [["byte"]],
        "parse_le_int": [["idx", "idx"], ["range"]], "parse_be_int": [["idx", "idx"], ["range"]],
        "parse_le_float": [["idx", "idx"], ["range"]], "parse_be_float": [["idx", "idx"], ["range"]],
        "write_le": [["idx", "idx", "int"], ["range", "int"], ["idx", "idx", "float"], ["range", "float"]],
        "write_be": [["idx", "idx", "int"], ["range", "float"]], "write_utf8": [["idx", "idx", "str"],
                                                                                ["range", "str"]],
        "write_ascii": [["idx", "idx", "str"], ["range", "str"]], "as_string": [[]], "to_array": [[]],
        "to_string": [[]], "to_debug": [[]], "index_of": [["byte"]],
    }),
    "range": ("range", {
        "start": [[]], "end": [[]], "is_inclusive": [[]], "is_exclusive": [[]], "is_empty": [[]],
        "contains": [["int"], ["float"]], "len": [[]], "to_string": [[]], "to_debug": [[]], "map": [["cb1"]],
    }),
    "fn": ("fn", {
        "name": [[]], "is_anonymous": [[]], "call": [[], ["int"], ["int", "int"]], "curry": [["int"]],
        "to_string": [[]], "to_debug": [[]], "is_shared": [[]],
    }),
    "core": ("any", {
        "type_of": [[]], "to_string": [[]], "to_debug": [[]], "is_shared": [[]], "tag": [[]],
        "set_tag": [["int"]], "len": [[]], "is_empty": [[]], "to_json": [[]], "contains": [["any"]],
    }),
}

GLOBALS = [
    ("range", ["int", "int"]), ("range", ["int", "int", "int"]), ("range", ["float", "float", "float"]),
    ("range", ["int", "int", "float"]), ("range", ["float", "float"]), ("blob", []), ("blob", ["idx"]),
    ("blob", ["idx", "byte"]), ("is_def_var", ["str"]), ("is_def_fn", ["str", "idx"]), ("PI", []), ("E", []),
    ("max", ["int", "float"]), ("min", ["float", "int"]), ("max", ["str", "str"]), ("min", ["char", "char"]),
    ("max", ["any", "any"]), ("parse_json", ["str"]), ("Fn", ["str"]), ("call", ["fn", "int"]),
    ("curry", ["fn", "int"]), ("sleep", ["any"]), ("print", ["any"]), ("debug", ["any"]),
    ("parse_int", ["any"]), ("parse_float", ["any"]), ("to_char", ["int"]), ("sign", ["any"]), ("abs", ["any"]),
]


def spread(items, n):
    """n items spread over the whole list, first and last kept."""
    if len(items) <= n:
        return items
    step = (len(items) - 1) / (n - 1)
    return [items[round(i * step)] for i in range(n)]


def body(call):
    return "let r = %s;\nprint(type_of(r));\nprint(r);\ndebug(r);\nprint(x);\n" % call


def method_scripts(obj_kind, name, form, per_form):
    combos = list(itertools.product(VALUES[obj_kind], *[VALUES[k] for k in form]))
    for i, (obj, *args) in enumerate(spread(combos, per_form)):
        as_fn = i % 3 == 2
        call = "%s(%s)" % (name, ", ".join(["x"] + args)) if as_fn else "x.%s(%s)" % (name, ", ".join(args))
        yield "let x = %s;\n" % obj + body(call)


def arity_scripts(obj_kind, name, form):
    obj = VALUES[obj_kind][min(2, len(VALUES[obj_kind]) - 1)]
    args = [VALUES[k][1 % len(VALUES[k])] for k in form]
    yield "let x = %s;\n" % obj + body("x.%s(%s)" % (name, ", ".join(args + ["1"])))
    if args:
        yield "let x = %s;\n" % obj + body("x.%s(%s)" % (name, ", ".join(args[:-1])))


def wrong_type_scripts(obj_kind, name, form):
    """Each argument in turn, and the object, replaced by a value of every type."""
    objs = VALUES[obj_kind]
    args = [VALUES[k][2 % len(VALUES[k])] for k in form]
    for i in range(len(form)):
        for v in VALUES["any"]:
            given = args[:i] + [v] + args[i + 1:]
            yield "let x = %s;\n" % objs[2 % len(objs)] + body("x.%s(%s)" % (name, ", ".join(given)))
    for v in VALUES["any"]:
        yield "let x = %s;\n" % v + body("%s(%s)" % (name, ", ".join(["x"] + args)))


def global_scripts(per_form):
    for name, form in GLOBALS:
        combos = list(itertools.product(*[VALUES[k] for k in form])) or [()]
        for args in spread(combos, per_form):
            call = "%s(%s)" % (name, ", ".join(args))
            yield "let x = ();\n" + body(call)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--per-form", type=int, default=24)
    args = ap.parse_args()
    groups = {}
    for package, (obj_kind, table) in PACKAGES.items():
        scripts = groups.setdefault(package, [])
        for name in sorted(table):
            for form in table[name]:
                scripts.extend(method_scripts(obj_kind, name, form, args.per_form))
                scripts.extend(arity_scripts(obj_kind, name, form))
                scripts.extend(wrong_type_scripts(obj_kind, name, form))
    groups["global"] = list(global_scripts(args.per_form))
    for package, scripts in groups.items():
        d = os.path.join(args.out, package)
        os.makedirs(d, exist_ok=True)
        for n, text in enumerate(dict.fromkeys(scripts)):
            with open(os.path.join(d, "%05d.rhai" % n), "w", encoding="utf-8") as f:
                f.write(text)


if __name__ == "__main__":
    main()
