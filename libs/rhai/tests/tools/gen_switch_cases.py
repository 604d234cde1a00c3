#!/usr/bin/python3
"""Writes scripts whose switch has one case of each form: literals of every type, signs, open
ranges, alternatives, and expressions that are no literal (a value the compiler works out, a
block, a closure, a text with `${...}`, a constant's name) or that do not parse at all. Each runs
the switch on values of several types. The language's own interpreter answers them
(make_cases.py). Not used by the build or the tests.

    gen_switch_cases.py --out /tmp/switch_cases
    make_cases.py --oracle rhai-reference --out ../oracle_cases/switch_cases.txt /tmp/switch_cases

Writes <out>/cases/<n>.rhai.
"""
import argparse
import os

CASES = [
    '+3 => 1',
    '+3.0 => 1',
    '+"a" => 1',
    '!true => 1',
    '!false => 1',
    '-(3) => 1',
    '- -3 => 1',
    '+ +3 => 1',
    '+(3) => 1',
    '+-3 => 1',
    "+'c' => 1",
    '1..+4 => 1',
    '+1..4 => 1',
    '-3.0 => 1',
    '(-3) => 1',
    '+3 | 4 => 1',
    '10.. if n > 11 => "a"',
    '10.. | 3 => "a"',
    '|x| x => 1',
    '|| 1 => 1',
    '{ 1 } => 1',
    '1..{ 1 } => 1',
    'fn => 1',
    '1 + => 1',
    '(1 => 1',
    '[1, => 1',
    'x.y( => 1',
    '1 2 => 1',
    'true => 1',
    '() => 1',
    "'c' => 1",
    '"s" => 1',
    '[1, 2] => 1',
    '#{a: 1} => 1',
    'K => 1',
    '`t` => 1',
    '`t${1}` => 1',
    '`t${n}` => 1',
    '0x10 => 1',
    '1e3 => 1',
    '(true) => 1',
    '((2)) => 1',
    '!(true) => 1',
    '[!true] => 1',
    '-+3 => 1',
    '[-1, +2] => 1',
    '#{a: -1} => 1',
    '[[1]] => 1',
    '"a" + "b" => 1',
    '-9223372036854775808 => 1',
    '1 | || 2 => 1',
    '3 | => 1',
    '{} => 1',
    '#{} => 1',
    '[] => 1',
    '1..=3 | 5 => 1',
    '1..(2) => 1',
    '(1..3) => 1',
    '1..3 | 3..5 => 1',
    '[{1}] => 1',
    '#{a: {2}} => 1',
    '1.. => 1',
    '..=3 => 1',
]

SCRIPT = """const K = 3;
for n in [3, 3.0, -3, true, [1, 2], 1, "s", 'c', ()] {
    print(switch n { %s, _ => 0 });
}
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    d = os.path.join(args.out, "cases")
    os.makedirs(d, exist_ok=True)
    for i, case in enumerate(CASES):
        with open(os.path.join(d, "%02d.rhai" % i), "w", encoding="utf-8") as f:
            f.write(SCRIPT % case)


if __name__ == "__main__":
    main()
