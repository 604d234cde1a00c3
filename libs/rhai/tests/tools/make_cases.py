#!/usr/bin/python3
"""Writes table-test records (see ../oracle_table_test.cpp) with the language's own answers.
Not used by the build or the tests.

    make_cases.py --oracle rhai-reference --out ../oracle_cases/stdlib.txt \\
        [--ours rhai_run] [--per-kind 20] [--distinct] [--seed 1] [--append] SCRIPT_OR_DIR...

A directory of gen_scripts.py output is read by kind (<dir>/<kind>/*.rhai); --per-kind picks
that many scripts of each kind at random; with --distinct, scripts that differ only in their
numbers and strings count as one, so that a kind's cases are its different shapes. With --ours,
only the scripts on which the engine already agrees are kept, so that the table holds what is
done; the others are listed on stderr.
Scripts whose answers would not stand in a record (a line "=====" or "--- ...", bytes that are
not UTF-8, a time-out, a timestamp unless --timestamps) are left out.
"""
import argparse
import os
import random
import re
import subprocess
import sys

ANON = re.compile(r"anon\$[0-9A-Za-z_]+")


def run(cmd, path):
    try:
        p = subprocess.run([cmd, path], capture_output=True, timeout=30)
    except subprocess.TimeoutExpired:
        return None
    try:
        out = p.stdout.decode("utf-8")
    except UnicodeDecodeError:
        return None
    err = p.stderr.decode("utf-8", "replace")
    m = re.search(r"^ERROR (\S+) (\S+):", err, re.M)
    if m:
        return out, m.group(1) + " " + m.group(2)
    if p.returncode != 0:
        return None
    return out, ""


def shape(path):
    text = open(path, encoding="utf-8").read()
    return re.sub(r'-?\d+(\.\d+)?', "N", re.sub(r'"[^"]*"', "S", text))


def distinct(files):
    seen = set()
    for f in files:
        s = shape(f)
        if s not in seen:
            seen.add(s)
            yield f


def scripts(args):
    rng = random.Random(args.seed)
    for item in args.inputs:
        if os.path.isfile(item):
            yield item
            continue
        for kind in sorted(os.listdir(item)):
            d = os.path.join(item, kind)
            if not os.path.isdir(d):
                continue
            files = sorted(os.path.join(d, f) for f in os.listdir(d) if f.endswith(".rhai"))
            if args.per_kind:
                rng.shuffle(files)
                if args.distinct:
                    files = list(distinct(files))
                files = sorted(files[:args.per_kind])
            yield from files


def fits(text):
    return "\0" not in text and not any(l == "=====" or l.startswith("--- ") for l in text.split("\n"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--oracle", required=True)
    ap.add_argument("--ours", default=None)
    ap.add_argument("--out", required=True)
    ap.add_argument("--per-kind", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--distinct", action="store_true")
    ap.add_argument("--append", action="store_true")
    ap.add_argument("--timestamps", action="store_true",
                    help="keep scripts that use timestamps (print only differences and errors, which do not vary)")
    ap.add_argument("inputs", nargs="+")
    args = ap.parse_args()
    records = []
    for path in scripts(args):
        script = open(path, encoding="utf-8").read()
        if (not args.timestamps and ("timestamp" in script or "elapsed" in script)) or not fits(script):
            continue
        o = run(args.oracle, path)
        if o is None or not fits(o[0]):
            continue
        if args.ours:
            u = run(args.ours, path)
            if u is None or ANON.sub("anon$", u[0]) != ANON.sub("anon$", o[0]) or u[1] != o[1]:
                print("disagrees: %s" % path, file=sys.stderr)
                continue
        rec = "--- script\n" + script.rstrip("\n") + "\n"
        if o[0]:
            rec += "--- out\n" + o[0] + ("" if o[0].endswith("\n") else "\n")
        if o[1]:
            rec += "--- error " + o[1] + "\n"
        records.append(rec)
    with open(args.out, "a" if args.append else "w", encoding="utf-8") as f:
        for rec in records:
            f.write("=====\n" + rec)
    print("wrote %d records" % len(records), file=sys.stderr)


if __name__ == "__main__":
    main()
