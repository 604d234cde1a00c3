#!/usr/bin/python3
"""Writes scripts whose switch has one case of each form: literals of every type, signs, open
ranges, alternatives, and expressions that are no literal (a value the compiler works out, a
block, a closure, a text with `${...}`, a constant's name) or that do not parse at all. Each runs
the switch on values of several types. The language's own interpreter answers them
(make_cases.py). Not used by the build or the tests.

    gen_switch_cases.py --out /tmp/switch_cases
    make_cases.py --oracle rhai-reference --out ../oracle_cases/switch_cases.txt /tmp/switch_cases

Writes <out>/cases/<n>.rhai, and <out>/random/<seed>.rhai: switches of random literals, open and
closed ranges, alternatives and guards, run on values of every type (with --random N).
"""
import argparse
import os
import random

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


VALUES = ("[-6, -5, -1, 0, 0.0, 1, 2, 2.5, 3, 4.0, 5, 7, 9, 10, 12, 100, \"a\", 'c', true, (), [1], "
          "9223372036854775807]")


def random_switch(seed):
    rng = random.Random(seed)

    def literal():
        return rng.choice([str(rng.randint(-5, 12)), "%d.0" % rng.randint(-3, 9), "%d.5" % rng.randint(-3, 9),
                           '"a"', "'c'", "true", "()", "[1]"])

    def span():
        a = rng.randint(-5, 10)
        b = a + rng.randint(-1, 6)
        return rng.choice(["%d..%d" % (a, b), "%d..=%d" % (a, b), "%d.." % a, "..%d" % b, "..=%d" % b])

    arms = []
    after_range = False
    for i in range(rng.randint(1, 6)):
        # a number after a range is refused, so ranges come last
        if rng.random() < 0.5 and not after_range:
            patterns = [literal() for _ in range(rng.randint(1, 3))]
        else:
            patterns = [span()]
            after_range = True
        guard = rng.choice(["", "", " if x %% %d == 0" % rng.randint(2, 4), ' if type_of(x) == "i64"', " if false"])
        arms.append("%s%s => %d" % (" | ".join(patterns), guard, i))
    if rng.random() < 0.7:
        arms.append("_ => -1")
    return "for x in %s {\n    print(switch x { %s });\n}\n" % (VALUES, ", ".join(arms))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--random", type=int, default=0)
    args = ap.parse_args()
    d = os.path.join(args.out, "cases")
    os.makedirs(d, exist_ok=True)
    for i, case in enumerate(CASES):
        with open(os.path.join(d, "%02d.rhai" % i), "w", encoding="utf-8") as f:
            f.write(SCRIPT % case)
    if args.random:
        d = os.path.join(args.out, "random")
        os.makedirs(d, exist_ok=True)
        for seed in range(args.random):
            with open(os.path.join(d, "%03d.rhai" % seed), "w", encoding="utf-8") as f:
                f.write(random_switch(seed))


if __name__ == "__main__":
    main()
