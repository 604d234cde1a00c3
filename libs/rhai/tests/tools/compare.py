#!/usr/bin/python3
"""Runs generated scripts through the language's own interpreter and through the engine, and
reports per kind how many print and fail alike. Not used by the build or the tests.

    compare.py --scripts /tmp/scripts --oracle rhai-reference --ours rhai_run [--show 5] [--kind k]

A run's result is its standard output and, when it failed, the error's kind and inner kind (the
"ERROR <kind> <inner>:" line both print). Closures' generated names are masked. The last column
also compares the error's message as each writes it. programs/ holds hand-written programs in the
same layout (<kind>/<name>.rhai): parsing text, tables and records, reports, recursion, closures.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import re
import subprocess

ANON = re.compile(r"anon\$[0-9A-Za-z_]+")


def run(cmd, path):
    try:
        p = subprocess.run([cmd, path], capture_output=True, timeout=30)
    except subprocess.TimeoutExpired:
        return ("<timeout>", "TIMEOUT", "")
    out = p.stdout.decode("utf-8", "replace")
    err = p.stderr.decode("utf-8", "replace")
    kind = ""
    m = re.search(r"^ERROR (\S+) (\S+):", err, re.M)
    if m:
        kind = m.group(1) + " " + m.group(2)
    elif p.returncode not in (0,):
        kind = "CRASH %d" % p.returncode
    return (ANON.sub("anon$", out), kind, ANON.sub("anon$", err.strip()))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scripts", required=True)
    ap.add_argument("--oracle", required=True)
    ap.add_argument("--ours", required=True)
    ap.add_argument("--show", type=int, default=3)
    ap.add_argument("--kind", default=None)
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--cache", default=None, help="file of oracle answers to reuse")
    ap.add_argument("--dump", default=None, help="write every result as JSON lines")
    args = ap.parse_args()
    files = []
    for kind in sorted(os.listdir(args.scripts)):
        if args.kind and kind != args.kind:
            continue
        d = os.path.join(args.scripts, kind)
        for f in sorted(os.listdir(d)):
            files.append((kind, os.path.join(d, f)))
    cache = {}
    if args.cache and os.path.exists(args.cache):
        with open(args.cache) as f:
            for line in f:
                rec = json.loads(line)
                cache[rec["path"]] = tuple(rec["oracle"])

    def both(item):
        kind, path = item
        o = cache.get(path) or run(args.oracle, path)
        u = run(args.ours, path)
        return kind, path, o, u

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
        results = list(ex.map(both, files))
    if args.cache:
        with open(args.cache, "w") as f:
            for kind, path, o, u in results:
                f.write(json.dumps({"path": path, "oracle": list(o)}) + "\n")
    per = collections.defaultdict(lambda: [0, 0, 0, 0])
    bad = collections.defaultdict(list)
    for kind, path, o, u in results:
        per[kind][0] += 1
        same_out = o[0] == u[0]
        same_kind = o[1] == u[1]
        if same_out and same_kind:
            per[kind][1] += 1
        elif same_out or (o[1] and u[1] and o[0].startswith(u[0]) is False and False):
            pass
        if same_out and bool(o[1]) == bool(u[1]):
            per[kind][2] += 1
        if same_out and same_kind and o[2] == u[2]:
            per[kind][3] += 1
        if not (same_out and same_kind):
            bad[kind].append((len(open(path).read()), path, o, u))
    if args.dump:
        with open(args.dump, "w") as f:
            for kind, path, o, u in results:
                f.write(json.dumps({"kind": kind, "path": path, "oracle": list(o), "ours": list(u)}) + "\n")
    total = [0, 0, 0, 0]
    line = "%-16s %5d  %6.1f%%  (%6.1f%% without error kind, %6.1f%% with messages)"
    for kind in sorted(per):
        n, ok, loose, exact = per[kind]
        total = [total[0] + n, total[1] + ok, total[2] + loose, total[3] + exact]
        print(line % (kind, n, 100.0 * ok / n, 100.0 * loose / n, 100.0 * exact / n))
    n = total[0]
    print(line % ("ALL", n, 100.0 * total[1] / n, 100.0 * total[2] / n, 100.0 * total[3] / n))
    if args.show:
        for kind in sorted(bad):
            for size, path, o, u in sorted(bad[kind])[:args.show]:
                print("\n=== %s %s" % (kind, path))
                print(open(path).read().rstrip())
                print("--- language: %r %s" % (o[0][-300:], o[1]))
                print("--- ours:     %r %s" % (u[0][-300:], u[1]))
                if o[1] != u[1]:
                    print("    language error: %s" % o[2][-200:])
                    print("    our error:      %s" % u[2][-200:])


if __name__ == "__main__":
    main()
