#!/usr/bin/env bash
# `orvo import` of a 10-minute and a 2-hour stereo FLAC beside ffmpeg decoding the same file to
# nothing, in alternating runs: the median wall time of each, their ratio (ours over ffmpeg's) and
# the largest resident set. Usage: import_vs_ffmpeg.sh <orvo> [folder] (runs=N, default 5; a
# folder given keeps the files for the next run). The load average is printed with the figures.
set -euo pipefail
orvo=$(realpath "$1")
folder=${2:-}
runs=${runs:-5}
source "$(dirname "$0")/time_runs.sh"
use_folder

for seconds in 600 7200; do
    file="$folder/tones-$seconds.flac"
    [ -f "$file" ] || sox -n -r 48000 -c 2 -b 16 "$file" synth "$seconds" sine 220 sine 331 remix - -
    ours=() theirs=() ours_kib=0 theirs_kib=0
    for _ in $(seq "$runs"); do
        rm -f "$folder/p.orvo"
        "$orvo" new "$folder/p.orvo" >/dev/null
        read -r wall kib < <(/usr/bin/time -f "%e %M" "$orvo" import "$folder/p.orvo" "$file" 2>&1 >/dev/null | tail -n 1)
        ours+=("$wall")
        ((kib > ours_kib)) && ours_kib=$kib
        read -r wall kib < <(/usr/bin/time -f "%e %M" ffmpeg -nostdin -v error -i "$file" -f null - 2>&1 >/dev/null | tail -n 1)
        theirs+=("$wall")
        ((kib > theirs_kib)) && theirs_kib=$kib
    done
    a=$(printf '%s\n' "${ours[@]}" | median)
    b=$(printf '%s\n' "${theirs[@]}" | median)
    echo "$((seconds / 60)) min: orvo import ${a} s, $((ours_kib / 1024)) MiB; ffmpeg ${b} s, $((theirs_kib / 1024)) MiB;" \
        "ratio $(awk "BEGIN { printf \"%.2f\", $a / $b }"); load $(cut -d' ' -f1-3 /proc/loadavg)"
done
