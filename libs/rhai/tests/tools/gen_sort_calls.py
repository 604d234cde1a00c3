#!/usr/bin/python3
"""Writes scripts that show every call a sort, dedup or search makes to its function: each
prints how many calls there were and a hash of their arguments in order, then a hash of the
result, for arrays of many lengths and orders (sorted, reversed, random, few keys, saw, organ
pipe, nearly sorted, all equal) of ints, strings and maps, and for comparers that answer with a
bool, a float, unit, an inconsistent order, or fail part way. The language's own interpreter
answers them (make_cases.py); a different algorithm shows as a different count or hash. Not used
by the build or the tests.

    gen_sort_calls.py --out /tmp/sort_calls
    make_cases.py --oracle rhai-reference --out ../oracle_cases/sort_calls.txt /tmp/sort_calls

Writes <out>/<kind>/<name>.rhai.
"""
import argparse
import os

LENGTHS = [0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 19, 20, 21, 22, 24, 31, 32, 33, 40, 47, 48, 49, 63, 64,
           65, 66, 80, 96, 100, 127, 128, 129, 200, 255, 256, 257, 300, 500, 513, 1000, 2000, 4096, 4097]
SHORT = [0, 1, 2, 5, 17, 20, 21, 32, 33, 48, 64, 65, 100, 200, 257, 1000]

# the key of item i of n, with `seed` stepped before it
SHAPES = {
    "sorted": "i",
    "reversed": "n - i",
    "random": "seed % 1000",
    "few": "seed % 4",
    "saw": "i % 17",
    "organ": "if i < n / 2 { i } else { n - i }",
    "nearly": "if seed % 20 == 0 { seed % n } else { i }",
    "equal": "7",
}

# item, the comparer's keys and the pair's identities: (item of key k and index i, key of x,
# key of y, identity of x, identity of y)
TYPES = {
    "int": ("k * 100000 + i", "x / 100000", "y / 100000", "x", "y"),
    "string": ('"k" + (k + 1000000) + "-" + i', "x.sub_string(0, 8)", "y.sub_string(0, 8)",
               "x.sub_string(9).parse_int()", "y.sub_string(9).parse_int()"),
    "map": ("#{k: k, i: i}", "x.k", "y.k", "x.i", "y.i"),
}

# the comparer's answer from `c`, the keys' order as -1, 0 or 1
ANSWERS = {
    "order": "c",
    "bool": "c < 0",
    "descending": "-c",
    "float": "c.to_float()",
    "unit_unless_less": "if c < 0 { -1 }",
    "throws_after_k": 'if calls > K { throw "stop" } else { c }',
    "flips_after_k": "if calls > K { -c } else { c }",
    "inconsistent": "{ seed = (seed * 1103515245 + 12345) % 2147483648; seed % 3 - 1 }",
    "string_when_less": 'if c < 0 { "less" } else { c }',
}

ITEMS = """    let a = [];
    let seed = n * 7 + 3;
    for i in 0..n {{
        seed = (seed * 1103515245 + 12345) % 2147483648;
        let k = {shape};
        a.push({item});
    }}
"""

# the calls' count and hash, then the result's length and hash, on one line for each length
HASHES = """    let g = 0;
    for x in a {{ g = (g * 31 + {id}) % 1000000007; }}
    print(`${{n}}: ${{calls}} ${{h}} ${{a.len()}} ${{g}}`);
}}
"""

CALLS = "calls += 1;\n            h = (h * 31 + %s * 7 + %s) %% 1000000007;"


def for_lengths(lengths):
    return "for n in [%s] {\n    probe(n);\n}\n" % ", ".join(map(str, lengths))


def sort_script(lengths, shape, typ, answer, call="a.sort"):
    item, kx, ky, ix, iy = TYPES[typ]
    s = "fn probe(n) {\n" + ITEMS.format(shape=SHAPES[shape], item=item)
    s += "    let calls = 0;\n    let h = 0;\n    let K = n * 3 / 2 + 1;\n"
    s += ("    try {\n        %s(|x, y| {\n            %s\n"
          "            let c = if %s < %s { -1 } else if %s > %s { 1 } else { 0 };\n            %s\n        });\n"
          "    } catch (e) {\n        print(`${n}: caught ${e}`);\n    }\n") % (
              call, CALLS % (ix, iy), kx, ky, kx, ky, ANSWERS[answer])
    return s + HASHES.format(id=ix) + for_lengths(lengths)


def limit_script(n, spent):
    """A comparer whose calls run out of operations part way: each call starts from the count
    the program had when the sort began."""
    s = "let n = %d;\n" % n + ITEMS.format(shape=SHAPES["random"], item="k * 100000 + i").replace("\n    ", "\n")[4:]
    s += "let spent = 0;\nfor j in 0..%d { spent += 1; }\nlet calls = 0;\nlet h = 0;\n" % spent
    s += ("a.sort(|x, y| {\n    calls += 1;\n    let s = 0;\n    for j in 0..(x % 50) { s += 1; }\n"
          "    h = (h * 31 + x * 7 + y) % 1000000007;\n    x / 100000 - y / 100000\n});\n")
    return s + "print(`${calls} ${h}`);\nprint(a);\n"


# a short array as it is, a long one as a hash of its text
SHOW = """fn show(a) {
    if a.len() <= 21 {
        print(a);
    } else {
        let g = 0;
        for c in a.to_debug().chars() { g = (g * 31 + c.to_int()) % 1000000007; }
        print(`${a.len()} items, ${g}`);
    }
}
"""


def builtin_script(lengths, values, fn):
    s = ("fn probe(n) {\n    let a = [];\n    let seed = n + 5;\n    for i in 0..n {\n"
         "        seed = (seed * 1103515245 + 12345) %% 2147483648;\n        a.push(%s);\n    }\n"
         "    let b = a.%s();\n    show(if type_of(b) == \"()\" { a } else { b });\n    show(a);\n}\n") % (values, fn)
    s = SHOW + s
    return s + for_lengths(lengths)


def dedup_script(lengths, shape, answer):
    body = {"same_key": "x / 100000 == y / 100000",
            "near_key": "(x / 100000 - y / 100000).abs() < 3",
            "throws_after_k": 'if calls > K { throw "stop" } else { x / 100000 == y / 100000 }',
            "int_answer": "x / 100000 - y / 100000"}[answer]
    s = "fn probe(n) {\n" + ITEMS.format(shape=SHAPES[shape], item="k * 100000 + i")
    s += "    let calls = 0;\n    let h = 0;\n    let K = n / 2 + 1;\n"
    s += "    a.dedup(|x, y| {\n            %s\n            %s\n    });\n" % (CALLS % ("x", "y"), body)
    return s + HASHES.format(id="x") + for_lengths(lengths)


def search_script(shape, fn, starts):
    s = "fn probe(n, start) {\n" + ITEMS.format(shape=SHAPES[shape], item="k * 100000 + i")
    s += "    let calls = 0;\n    let h = 0;\n"
    answer = "if x / 100000 > 900 { x }" if fn == "find_map" else "x / 100000 > 900"
    f = "|x| { calls += 1; h = (h * 31 + x) %% 1000000007; %s }" % answer
    if starts == [None]:
        s += "    let r = a.%s(%s);\n" % (fn, f)
    else:
        s += "    let r = a.%s(%s, start);\n" % (fn, f)
    s += "    print(`${start}: ${r} ${calls} ${h} ${a.len()}`);\n}\n"
    return s + "for start in [%s] {\n    probe(100, start);\n}\n" % ", ".join("()" if x is None else str(x) for x in starts)


# an array sorted or cleared of repeats in place keeps its tag; a sorted copy is a new array
TAGS = """for how in ["sort", "sort_desc", "sort_by", "dedup", "dedup_by", "order", "order_desc", "order_by"] {
    let t = [3, 1, 2, 2, 40, 5, 1, 9, 0, 7, 7, 6, 8, 4, 30, 31, 32, 1, 2, 3, 50, 51, 1];
    t.tag = 5;
    let r = switch how {
        "sort" => t.sort(),
        "sort_desc" => t.sort_desc(),
        "sort_by" => t.sort(|x, y| y - x),
        "dedup" => t.dedup(),
        "dedup_by" => t.dedup(|x, y| x == y),
        "order" => t.order(),
        "order_desc" => t.order_desc(),
        "order_by" => t.order_by(|x, y| x - y),
    };
    print(`${how}: ${t.tag} ${r.tag} ${t} ${r}`);
}
"""


def scripts():
    for shape in SHAPES:
        extra = [10000] if shape in ("random", "sorted", "few") else []
        yield "order", "int_" + shape, sort_script(LENGTHS + extra, shape, "int", "order")
        for typ in ("string", "map"):
            yield "order", typ + "_" + shape, sort_script(SHORT, shape, typ, "order")
    for answer in ANSWERS:
        if answer == "order":
            continue
        for shape in ("random", "few", "sorted", "reversed"):
            yield "answer", answer + "_" + shape, sort_script(SHORT, shape, "int", answer)
        yield "answer", answer + "_map", sort_script([33, 200], "random", "map", answer)
    for shape in ("random", "few", "organ"):
        yield "order_by", shape, sort_script(SHORT, shape, "int", "order", "a = a.order_by")
        yield "order_by", "inconsistent_" + shape, sort_script(SHORT, shape, "int", "inconsistent", "a = a.order_by")
    for n, spent in ((40, 333000), (64, 332825), (100, 332500), (200, 331750), (200, 331775)):
        yield "operations", "%05d_%d" % (n, spent), limit_script(n, spent)
    values = {
        "ints": "seed % 100 - 50",
        "strings": '"s" + seed % 50',
        "chars": '"abcdefgh".to_chars()[seed % 8]',
        "bools": "seed % 2 == 0",
        "floats_signed_zeros": "if seed % 3 == 0 { -0.0 } else if seed % 3 == 1 { 0.0 } else { (seed % 9).to_float() }",
        # longer arrays with NaN end the language's interpreter itself
        "floats_nan": "if seed % 5 == 0 { 0.0 / 0.0 } else { (seed % 9).to_float() }",
    }
    for name, v in values.items():
        for fn in ("sort", "sort_desc", "order", "order_desc"):
            lengths = [0, 1, 5, 17, 20] if name == "floats_nan" else [0, 1, 5, 20, 21, 100, 300]
            yield "builtin", "%s_%s" % (name, fn), builtin_script(lengths, v, fn)
    yield "tags", "kept_in_place_not_in_copies", TAGS
    for answer in ("same_key", "near_key", "throws_after_k", "int_answer"):
        for shape in ("few", "saw", "equal", "random"):
            yield "dedup", "%s_%s" % (answer, shape), dedup_script([0, 1, 2, 10, 100], shape, answer)
    for fn in ("index_of", "find", "find_map", "some", "all", "filter", "retain"):
        starts = [0, 5, -3, -1000, 1000, 99] if fn in ("index_of", "find", "find_map") else [None]
        for shape in ("random", "sorted"):
            yield "search", "%s_%s" % (fn, shape), search_script(shape, fn, starts)
        if starts != [None]:
            yield "search", "%s_no_start" % fn, search_script("random", fn, [None])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    count = 0
    for kind, name, text in scripts():
        d = os.path.join(args.out, kind)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, name + ".rhai"), "w", encoding="utf-8") as f:
            f.write(text)
        count += 1
    print("wrote %d scripts" % count)


if __name__ == "__main__":
    main()
