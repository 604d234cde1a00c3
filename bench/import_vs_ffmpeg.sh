#!/usr/bin/env bash
# `orvo import` of a 10-minute and a 2-hour stereo FLAC (48 kHz, 16-bit) beside ffmpeg decoding
# the same file to nothing, in alternating runs: the median wall time of each, the processor time
# (user and system) of the run at that median, their ratio (ours over ffmpeg's) and the largest
# resident set. Usage: import_vs_ffmpeg.sh <orvo> [folder] (runs=N, default 5; BEFORE=binary
# runs that orvo too, in turn with the other two; BUSY=N runs N busy loops beside; a folder given
# keeps the files for the next run). The load average is printed with the figures.
set -euo pipefail
orvo=$(realpath "$1")
folder=${2:-}
runs=${runs:-5}
before=${BEFORE:+$(realpath "$BEFORE")}
source "$(dirname "$0")/time_runs.sh"
use_folder
if [ "${BUSY:-0}" -gt 0 ]; then
    for _ in $(seq "$BUSY"); do (while :; do :; done) & done
    trap 'kill $(jobs -p) 2>/dev/null; [ "$keep" = 0 ] && rm -rf "$folder"' EXIT
    sleep 3  # for the load to build up
fi

# One run: "wall cpu KiB".
run_once() {
    local wall user sys kib
    read -r wall user sys kib < <(/usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -n 1)
    echo "$wall $(awk "BEGIN { print $user + $sys }") $kib"
}
import_once() {
    rm -f "$folder/p.orvo"
    "$1" new "$folder/p.orvo" >/dev/null
    run_once "$1" import "$folder/p.orvo" "$2"
}
# The median of "wall cpu KiB" lines by wall time, as "wall cpu MiB" with the largest KiB of all.
median_of() {
    sort -n -k1,1 | awk '{ w[NR] = $1; c[NR] = $2; if ($3 > m) m = $3 }
                         END { i = int((NR + 1) / 2); printf "%s %s %d\n", w[i], c[i], m / 1024 }'
}

for seconds in 600 7200; do
    file="$folder/tones-$seconds.flac"
    [ -f "$file" ] || sox -n -r 48000 -c 2 -b 16 "$file" synth "$seconds" sine 220 sine 331 remix - -
    ours="" theirs="" earlier=""
    for _ in $(seq "$runs"); do
        ours+="$(import_once "$orvo" "$file")"$'\n'
        theirs+="$(run_once ffmpeg -nostdin -v error -i "$file" -f null -)"$'\n'
        [ -z "$before" ] || earlier+="$(import_once "$before" "$file")"$'\n'
    done
    read -r a ac am <<<"$(printf '%s' "$ours" | median_of)"
    read -r b bc bm <<<"$(printf '%s' "$theirs" | median_of)"
    line="$((seconds / 60)) min: orvo import ${a} s (cpu ${ac} s), ${am} MiB; ffmpeg ${b} s (cpu ${bc} s), ${bm} MiB;"
    line+=" ratio $(awk "BEGIN { printf \"%.2f\", $a / $b }")"
    if [ -n "$before" ]; then
        read -r e ec em <<<"$(printf '%s' "$earlier" | median_of)"
        line+="; before ${e} s (cpu ${ec} s), ${em} MiB"
    fi
    echo "$line; load $(cut -d' ' -f1-3 /proc/loadavg)"
done
