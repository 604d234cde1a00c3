#!/usr/bin/python3
"""Writes scripts that show whether a value's tag survives each function that changes its first
argument in place (as a method, as a function, on a property and on an element), the value each
gives back, and each compound assignment; and how a string's tag goes when the string is declared
or set in an element or property. The language's own interpreter answers them (make_cases.py).
Not used by the build or the tests.

    gen_tag_calls.py --out /tmp/tag_calls
    make_cases.py --oracle rhai-reference --out ../oracle_cases/tags.txt /tmp/tag_calls

Writes <out>/<kind>/<name>.rhai.
"""
import argparse
import os

S = '"  Hello World  "'
A = '[3, 1, 2, 5, 4]'
B = 'blob(5, 7)'
M = '#{a: 1, b: 2}'
CALLS = [
 (S, "trim", ""), (S, "crop", "2"), (S, "crop", "1, 3"), (S, "crop", "1..3"), (S, "truncate", "4"),
 (S, "pad", "20, '*'"), (S, "pad", '20, "ab"'), (S, "replace", '"l", "L"'), (S, "replace", "'l', 'L'"),
 (S, "make_upper", ""), (S, "make_lower", ""), (S, "to_upper", ""), (S, "to_lower", ""),
 (S, "append", '"x"'), (S, "append", "5"), (S, "pop", ""), (S, "pop", "2"), (S, "remove", '"l"'),
 (S, "remove", "'l'"), (S, "clear", ""), (S, "sub_string", "1, 3"), (S, "split", "3"), (S, "to_blob", ""),
 (S, "set", "2, 'X'"), (S, "get", "2"), (S, "to_chars", ""),
 (S, "split_rev", '" "'),
 (A, "push", "9"), (A, "append", "[7, 8]"), (A, "insert", "1, 9"), (A, "pop", ""), (A, "shift", ""),
 (A, "remove", "1"), (A, "clear", ""), (A, "truncate", "2"), (A, "chop", "2"), (A, "reverse", ""),
 (A, "pad", "8, 0"), (A, "splice", "1, 2, [9, 9]"), (A, "splice", "1..2, [9]"), (A, "retain", "|x| x > 2"), (A, "retain", "1..3"),
 (A, "drain", "|x| x > 2"), (A, "drain", "1..3"), (A, "drain", "1, 2"), (A, "retain", "1, 2"), (A, "dedup", ""), (A, "sort", ""),
 (A, "for_each", "|| this *= 2"), (A, "set", "0, 9"), (A, "extract", "1, 2"), (A, "extract", "1..3"), (A, "split", "2"),
 (A, "map", "|x| x + 1"), (A, "filter", "|x| x > 2"), (A, "zip", "[1,2,3], |a, b| a + b"), (A, "order", ""),
 (A, "get", "0"), (A, "reduce", "|s, x| s + x, 0"),
 (B, "push", "9"), (B, "append", "blob(2, 1)"), (B, "append", "3"), (B, "insert", "1, 9"), (B, "pop", ""), (B, "shift", ""),
 (B, "remove", "1"), (B, "clear", ""), (B, "truncate", "2"), (B, "chop", "2"), (B, "reverse", ""), (B, "pad", "8, 0"),
 (B, "splice", "1, 2, blob(1, 3)"), (B, "retain", "1..3"), (B, "drain", "1..3"), (B, "drain", "1, 2"), (B, "retain", "1, 2"),
 (B, "set", "0, 9"), (B, "extract", "1, 2"), (B, "split", "2"), (B, "write_le", "0, 2, 258"), (B, "write_be", "0, 2, 258"),
 (B, "write_utf8", '0, 3, "abc"'), (B, "write_ascii", '0, 3, "abc"'), (B, "to_array", ""), (B, "as_string", ""),
 (M, "mixin", "#{c: 3}"), (M, "fill_with", "#{c: 3}"), (M, "remove", '"a"'), (M, "clear", ""), (M, "set", '"z", 1'),
 (M, "get", '"a"'), (M, "keys", ""), (M, "values", ""), (M, "retain", "|k, v| v > 1"), (M, "drain", "|k, v| v > 1"),
 (M, "filter", "|k, v| v > 1"), (M, "map", "|k, v| v * 2"),
 ("5", "set_bit", "1, true"), ("5", "set_bits", "0, 2, 3"), ("5", "set_bits", "0..2, 3"), ("5", "abs", ""),
 ("-5", "abs", ""), ("5", "to_float", ""), ("2.5", "to_int", ""), ("2.5", "floor", ""), ("'a'", "make_upper", ""), ("'a'", "to_upper", ""),
 ("5", "take", ""), (S, "take", ""), (A, "take", ""),
]
OPS = [
 (S, "+=", '"x"'), (S, "+=", "'c'"), (S, "+=", "5"), (S, "-=", '"l"'), (S, "-=", "'l'"), (S, "+=", "blob(1, 65)"), (S, "+=", "()"),
 (A, "+=", "[1]"), (A, "+=", "1"), (B, "+=", "blob(1, 1)"), (B, "+=", "65"), (B, "+=", "'c'"), (B, "+=", '"ab"'),
 (M, "+=", "#{z: 1}"), ("5", "+=", "1"), ("5", "-=", "1"), ("5", "*=", "2"), ("5", "/=", "2"), ("5", "%=", "2"), ("5", "**=", "2"),
 ("5", "<<=", "1"), ("5", ">>=", "1"), ("5", "&=", "3"), ("5", "|=", "3"), ("5", "^=", "3"), ("5", "+=", "1.5"),
 ("2.5", "+=", "1"), ("2.5", "*=", "2.0"), ("2.5", "**=", "2"), ("true", "^=", "true"), ("true", "&=", "false"), ("true", "|=", "false"),
 ("'a'", "+=", "'b'"), ("'a'", "+=", '"b"'), ("5", "=", "6"), (S, "=", '"q"'),
]


TYPES = {S: "string", A: "array", B: "blob", M: "map"}


def call_block(init, fn, args):
    comma = ", " + args if args else ""
    return f"""{{
    let x = {init};
    x.tag = 7;
    let r = x.{fn}({args});
    let y = {init};
    y.tag = 6;
    let r2 = {fn}(y{comma});
    let m = #{{v: {init}}};
    m.v.tag = 8;
    m.v.{fn}({args});
    let a = [{init}];
    a[0].tag = 9;
    a[0].{fn}({args});
    print(`{fn}({args}): ${{x.tag}} ${{r.tag}} ${{y.tag}} ${{r2.tag}} ${{m.v.tag}} ${{a[0].tag}}`);
}}
"""


def op_block(init, op, rhs):
    return f"""{{
    let x = {init};
    x.tag = 7;
    x {op} {rhs};
    let m = #{{v: {init}}};
    m.v.tag = 8;
    m.v {op} {rhs};
    let a = [{init}];
    a[0].tag = 9;
    a[0] {op} {rhs};
    print(`{init} {op} {rhs}: ${{x.tag}} ${{m.v.tag}} ${{a[0].tag}}`);
}}
"""


# a string declared, or set in an element or property, is text alone; the other ways of
# storing a value, and every other type, keep the tag
STORES = """fn id(v) { v }
fn declared(p) { let q = p; q.tag }
for v in [5, 2.5, true, 'c', "str", "", "a string longer than twenty-three bytes", [1, 2], #{a: 1}, blob(2),
          Fn("abs"), (), 1..3] {
    let x = v;
    x.tag = 7;
    let w = x;
    const c = x;
    let z = 0;
    z = x;
    let arr = [0, 0];
    arr[0] = x;
    arr[-1] = x;
    let m = #{k: 0};
    m.k = x;
    m["j"] = x;
    m.n = x;
    let nest = #{a: [0], b: #{c: 0}};
    nest.a[0] = x;
    nest.b.c = x;
    let kept = [x, id(x), #{k: x}.k];
    arr.push(x);
    let obj = #{v: 0, set_v: |s| this.v = s};
    obj.set_v(x);
    let d = id(x);
    print(`${type_of(v)}: ${w.tag} ${c.tag} ${z.tag} ${arr[0].tag} ${arr[1].tag} ${m.k.tag} ${m.j.tag} ${m.n.tag} \
${nest.a[0].tag} ${nest.b.c.tag} ${kept.map(|e| e.tag)} ${arr[2].tag} ${obj.v.tag} ${d.tag} ${declared(x)} ${x.take().tag}`);
}
let s = "abc";
s.tag = 3;
let s = s;
let t = "abc";
t.tag = 4;
t = t;
let m = #{k: "v"};
m.k.tag = 5;
m.k += "w";
let n = m.k;
let f = |p| { let q = p; q.tag };
print(`${s.tag} ${t.tag} ${m.k.tag} ${n.tag} ${f.call(m.k)}`);
"""


# a bit, a bit range, a character or a span of characters set through an index changes the
# value in place: its tag stays
ELEMENTS = """let x = 5; x.tag = 1; x[3] = true; print(x.tag);
let x = 5; x.tag = 2; x[0..2] = 3; print(x.tag);
let x = 5; x.tag = 10; x[-1] = true; print(`${x} ${x.tag}`);
let s = "hello"; s.tag = 3; s[0] = 'J'; print(`${s} ${s.tag}`);
let s = "hello"; s.tag = 4; s[1..3] = "EE"; print(`${s} ${s.tag}`);
let s = "hello"; s.tag = 9; s[-1] = 'J'; print(`${s} ${s.tag}`);
let b = blob(3); b.tag = 5; b[1] = 7; print(b.tag);
let m = #{v: 5}; m.v.tag = 6; m.v[2] = true; m.v[4..6] = 3; print(`${m.v} ${m.v.tag}`);
let a = ["abc"]; a[0].tag = 7; a[0][1] = 'X'; a[0][0..1] = "yy"; print(`${a[0]} ${a[0].tag}`);
let a = [5]; a[0].tag = 8; a[0][1] = true; print(a[0].tag);
let f = |v| { v[0] = true; v[2..4] = 3; v };
let t = 0; t.tag = 12; print(f.call(t).tag);
"""


def scripts():
    groups = {}
    for init, fn, args in CALLS:
        groups.setdefault(TYPES.get(init, "scalar"), []).append(call_block(init, fn, args))
    for kind, blocks in groups.items():
        yield "in_place", kind, "".join(blocks)
    groups = {}
    for init, op, rhs in OPS:
        groups.setdefault(TYPES.get(init, "scalar"), []).append(op_block(init, op, rhs))
    for kind, blocks in groups.items():
        yield "compound", kind, "".join(blocks)
    yield "stores", "strings_as_text_alone", STORES
    yield "stores", "elements_in_place", ELEMENTS


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    for kind, name, text in scripts():
        d = os.path.join(args.out, kind)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, name + ".rhai"), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
