#!/usr/bin/env bash
# Time and peak memory of `orvo transform` beside the `rubberband` command on the same mono files
# and settings, for a short and a long input: the transform streams, so its peak memory should
# not grow with the input's length. Usage:
#   bench/transform_memory.sh [orvo binary] [work folder] [durations in seconds...]
# Defaults: build/apps/orvo/orvo, a temporary folder (removed afterwards; files made in a folder
# given are kept), 180 1800. The files are 8 kHz, so that 30 minutes stays within the command's
# frame limit of 2^24; STRETCH and SEMITONES (defaults 0.9 and 1) set the transform. Each length
# has a row per algorithm: Spectral beside plain rubberband, Voice (which keeps the timbre) beside
# rubberband keeping the formants. Each figure is the best of RUNS runs (default 1).
set -euo pipefail

orvo=${1:-build/apps/orvo/orvo}
folder=${2:-}
shift $(($# < 2 ? $# : 2))
durations=("$@")
[ ${#durations[@]} -gt 0 ] || durations=(180 1800)
runs=${RUNS:-1}
stretch=${STRETCH:-0.9}
semitones=${SEMITONES:-1}
rate=8000

for tool in sox /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "needs $tool (scripts/install-deps installs it)" >&2; exit 1; }
done
[ -x "$orvo" ] || { echo "no orvo program at $orvo" >&2; exit 1; }
peer=$(command -v rubberband || true)
source "$(dirname "$0")/time_runs.sh"
use_folder
# orvo refuses to replace a file: each run starts without the output.
out=""
before_run() { rm -f "$out"; }

printf '%-8s %-9s | %8s %8s %8s | %12s %8s %8s\n' length algorithm "orvo s" "cpu s" "MiB" "rubberband s" "cpu s" "MiB"
for seconds in "${durations[@]}"; do
    file="$folder/tones-${seconds}s-${rate}.wav"
    [ -f "$file" ] || sox -n -r "$rate" -c 1 -e floating-point -b 32 "$file" \
        synth "$seconds" sine 220-880 sine 330 pinknoise vol 0.3
    out="$folder/out-${seconds}s.wav"
    for algorithm in spectral voice; do
        read -r ow oc om <<<"$(measure "$orvo" transform "$file" "$out" --stretch "$stretch" \
            --semitones "$semitones" --sample-rate "$rate" --algorithm "$algorithm")"
        if [ -n "$peer" ]; then
            formant=()
            [ "$algorithm" = voice ] && formant=(-F)
            read -r rw rc rm_ <<<"$(measure "$peer" -q "${formant[@]}" -t "$stretch" -p "$semitones" "$file" "$out")"
        else
            rw=- rc=- rm_=-
        fi
        rm -f "$out"
        printf '%-8s %-9s | %8s %8s %8s | %12s %8s %8s\n' "${seconds}s" "$algorithm" "$ow" "$oc" "$om" "$rw" "$rc" "$rm_"
    done
    ((keep)) || rm -f "$file"
done
