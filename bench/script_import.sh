#!/usr/bin/env bash
# A script's imports (`orvo run` of `import_clip` and of `import_files`) of a 10-minute and a
# 2-hour stereo FLAC, and a script that builds a 50-track project of 4-minute sources, beside
# `orvo import` of the same file and, when a second orvo is given, the build before, in alternating
# runs: the median wall time and the largest resident set of each. Usage:
# script_import.sh <orvo> [orvo-before] [folder] (runs=N, default 3; a folder given keeps the
# files for the next run). The load average is printed with the figures.
set -euo pipefail
orvo=$(realpath "$1")
before=${2:+$(realpath "$2")}
folder=${3:-}
runs=${runs:-3}
source "$(dirname "$0")/time_runs.sh"
use_folder

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# `compare NAME COMMAND...` runs the command with each build in turn (the word ORVO stands for the
# build), `runs` times, and prints the median wall time and the peak resident set of each.
compare() {
    local name=$1
    shift
    local builds=("$orvo")
    [ -n "$before" ] && builds+=("$before")
    declare -A walls peaks
    for _ in $(seq "$runs"); do
        for build in "${builds[@]}"; do
            rm -rf "$folder/p.orvo"
            local command=("${@//ORVO/$build}")
            read -r wall kib < <(cd "$folder" && /usr/bin/time -f "%e %M" "${command[@]}" 2>&1 >/dev/null | tail -n 1)
            walls[$build]+="$wall "
            ((kib > ${peaks[$build]:-0})) && peaks[$build]=$kib
        done
    done
    local line="$name:"
    for build in "${builds[@]}"; do
        local label=this
        [ "$build" = "$before" ] && label=before
        line+=" $label $(tr ' ' '\n' <<<"${walls[$build]}" | grep . | median) s, $((peaks[$build] / 1024)) MiB;"
    done
    echo "$line load $(cut -d' ' -f1-3 /proc/loadavg)"
}

for seconds in 600 7200; do
    file="$folder/tones-$seconds.flac"
    [ -f "$file" ] || sox -n -r 48000 -c 2 -b 16 "$file" synth "$seconds" sine 220 sine 331 remix - -
    echo "let t = add_track(\"T\"); import_clip(t, \"$file\", 0.0); save_project(\"p.orvo\");" >"$folder/clip.rhai"
    echo "import_files([\"$file\"]); save_project(\"p.orvo\");" >"$folder/files.rhai"
    compare "$((seconds / 60)) min, orvo import" sh -c "ORVO new p.orvo && ORVO import p.orvo '$file'"
    compare "$((seconds / 60)) min, import_clip" ORVO run clip.rhai
    compare "$((seconds / 60)) min, import_files" ORVO run files.rhai
done

# Fifty different 4-minute stereo sources, one track each.
list=""
for n in $(seq 50); do
    file="$folder/source-$n.flac"
    [ -f "$file" ] || sox -n -r 48000 -c 2 -b 16 "$file" synth 240 sine $((100 + 7 * n)) sine $((300 + 11 * n)) remix - - gain -6
    list+="\"$file\","
done
echo "let r = import_files([${list%,}]); if r.failed.len() > 0 { throw r.failed; } save_project(\"p.orvo\");" >"$folder/fifty.rhai"
compare "50 tracks of 4 min, import_files" ORVO run fifty.rhai
