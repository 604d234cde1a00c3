#!/usr/bin/env bash
# Time and peak memory of `orvo measure FILE` beside FFmpeg's loudness filter with true peak, on
# stereo 16-bit noise files made with sox. Usage:
#   bench/measure_files.sh [orvo binary] [work folder] [durations in seconds...]
# Defaults: build/apps/orvo/orvo, a temporary folder (removed afterwards; files made in a folder
# given are kept), 10 600 3600.
# Each figure is the best of RUNS runs (default 3; set RUNS=1 for the long files on a busy
# machine). CPU is user plus system time: on a loaded machine it is steadier than the wall time.
set -euo pipefail

orvo=${1:-build/apps/orvo/orvo}
folder=${2:-}
shift $(($# < 2 ? $# : 2))
durations=("$@")
[ ${#durations[@]} -gt 0 ] || durations=(10 600 3600)
runs=${RUNS:-3}
rates=(44100 48000 96000)

for tool in sox ffmpeg /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "needs $tool (scripts/install-deps installs it)" >&2; exit 1; }
done
[ -x "$orvo" ] || { echo "no orvo program at $orvo" >&2; exit 1; }
source "$(dirname "$0")/time_runs.sh"
use_folder

printf '%-8s %-6s | %8s %8s %8s | %8s %8s %8s | %s\n' length rate "orvo s" "cpu s" "MiB" "ffmpeg s" "cpu s" "MiB" \
    "ffmpeg/orvo"
for seconds in "${durations[@]}"; do
    for rate in "${rates[@]}"; do
        file="$folder/noise-${seconds}s-${rate}.wav"
        [ -f "$file" ] || sox -n -r "$rate" -c 2 -b 16 "$file" synth "$seconds" pinknoise vol 0.5
        read -r ow oc om <<<"$(measure "$orvo" measure "$file")"
        read -r fw fc fm <<<"$(measure ffmpeg -nostats -i "$file" -af ebur128=peak=true -f null -)"
        printf '%-8s %-6s | %8s %8s %8s | %8s %8s %8s | %.1fx\n' "${seconds}s" "$rate" "$ow" "$oc" "$om" "$fw" "$fc" \
            "$fm" "$(awk "BEGIN { print $fw / ($ow > 0 ? $ow : 0.01) }")"
        ((keep)) || rm -f "$file"
    done
done
