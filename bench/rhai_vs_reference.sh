#!/bin/sh
# The script engine beside the language's own interpreter on the compute scripts of
# bench/rhai_scripts/, both without limits: the median of RUNS processor times (user and system,
# to the millisecond; on a loaded machine they move less than wall times) of each script, the
# ratio ours / theirs of the medians, the median and range of the ratios of runs taken side by
# side, peak memory, and start-up: an empty script, run 100 times a measurement.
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
    # bash's `times` tells the processor time to the millisecond (GNU time only to 10 ms); the
    # peak memory is the script's, bash's own being less than either program's
    /usr/bin/time -f "%M" -o "$tmp/t" bash -c 'env RHAI_RUN_PLAIN=1 RHAI_ORACLE_PLAIN=1 "$1" "$2" > "$3" 2>&1; s=$?; times > "$4"; exit $s' \
        bash "$1" "$2" "$tmp/out" "$tmp/times" || { echo "failed: $1 $2" >&2; cat "$tmp/out" >&2; exit 1; }
    tail -n 1 "$tmp/times" | awk -v kib="$(tail -n 1 "$tmp/t")" '{
        split($1, u, "m"); split($2, s, "m"); printf "%.3f %s\n", u[1] * 60 + u[2] + s[1] * 60 + s[2], kib }'
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf '%-22s %9s %9s %7s %9s %9s  %s\n' script ours_s ref_s ratio ours_KiB ref_KiB "pair ratios (range)"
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
    # each run's ratio to the interpreter's run beside it, which the machine's slow and fast
    # spells move less than the medians of either: their median and range
    pairs=$(paste -d' ' "$tmp/a" "$tmp/b" | awk '$3 > 0 { print $1 / $3 }' | sort -n |
        awk '{ r[NR] = $1 } END { if (NR) printf "%.2f (%.2f-%.2f)", r[int((NR + 1) / 2)], r[1], r[NR]; else print "-" }')
    printf '%-22s %9s %9s %7s %9s %9s  %s\n' "$name" "$a" "$b" "$ratio" "$ma" "$mb" "$pairs"
done
