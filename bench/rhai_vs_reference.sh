#!/bin/sh
# The script engine beside the language's own interpreter on the compute scripts of
# bench/rhai_scripts/, both without limits: the median of RUNS processor times (user and system;
# on a loaded machine they move less than wall times) of each script, the ratio ours / theirs,
# peak memory, and start-up: an empty script, run 100 times a measurement.
#
#   bench/rhai_vs_reference.sh RUNNER [REFERENCE]
#
# RUNNER is libs/rhai/tests/tools/rhai_run.cpp built against the release libraries:
#   g++ -std=c++23 -O2 -Ilibs libs/rhai/tests/tools/rhai_run.cpp build/libs/rhai/libdaw_rhai.a \
#       build/libs/core/libdaw_core.a -lfmt -o /tmp/rhai_run
# REFERENCE defaults to ../shared/tools/rhai-reference. RUNS (default 5) runs of each, taking turns.
# With ORVO set to a built `orvo`, a row "(orvo run)" gives `orvo run` of the empty script beside
# the interpreter's start.
set -eu
ours=$1
theirs=${2:-$(dirname "$0")/../../shared/tools/rhai-reference}
runs=${RUNS:-5}
dir=$(dirname "$0")/rhai_scripts
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
: > "$tmp/empty.rhai"

# prints "seconds kib" of one start: a hundred runs of the command, and the time of one of them
starts() {
    /usr/bin/time -f "%U %S %M" -o "$tmp/t" sh -c 'i=0; while [ $i -lt 100 ]; do "$@" > /dev/null || exit 1; i=$((i+1)); done' sh "$@"
    awk '{ printf "%.5f %s\n", ($1 + $2) / 100, $3 }' "$tmp/t"
}

# prints "seconds kib" of one run
one() {
    if [ "$2" = "$tmp/empty.rhai" ]; then
        starts "$1" "$2"
        return
    fi
    if [ "$2" = "$tmp/orvo-run" ]; then
        if [ "$1" = "$theirs" ]; then starts "$1" "$tmp/empty.rhai"; else starts "$ORVO" run "$tmp/empty.rhai"; fi
        return
    fi
    /usr/bin/time -f "%U %S %M" -o "$tmp/t" env RHAI_RUN_PLAIN=1 RHAI_ORACLE_PLAIN=1 "$1" "$2" > "$tmp/out" 2>&1 || {
        echo "failed: $1 $2" >&2; cat "$tmp/out" >&2; exit 1; }
    awk '{ printf "%.3f %s\n", $1 + $2, $3 }' "$tmp/t"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf '%-22s %9s %9s %7s %9s %9s\n' script ours_s ref_s ratio ours_KiB ref_KiB
rows="$tmp/empty.rhai"
[ -n "${ORVO:-}" ] && rows="$rows $tmp/orvo-run"
for f in $rows "$dir"/*.rhai; do
    : > "$tmp/a"; : > "$tmp/b"
    i=0
    while [ $i -lt "$runs" ]; do
        one "$ours" "$f" >> "$tmp/a"
        one "$theirs" "$f" >> "$tmp/b"
        i=$((i + 1))
    done
    a=$(cut -d' ' -f1 < "$tmp/a" | median); b=$(cut -d' ' -f1 < "$tmp/b" | median)
    ma=$(cut -d' ' -f2 < "$tmp/a" | median); mb=$(cut -d' ' -f2 < "$tmp/b" | median)
    name=$(basename "$f" .rhai)
    [ "$name" = empty ] && name="(start-up)"
    [ "$name" = orvo-run ] && name="(orvo run)"
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
    printf '%-22s %9s %9s %7s %9s %9s\n' "$name" "$a" "$b" "$ratio" "$ma" "$mb"
done
