#!/usr/bin/env bash
# Time and peak memory of `orvo measure FILE` beside FFmpeg's loudness filter with true peak, on
# stereo 16-bit noise files made with sox. Usage:
#   bench/measure_files.sh [orvo binary] [work folder] [durations in seconds...]
# Defaults: build/apps/orvo/orvo, a temporary folder (removed afterwards; files made in a folder
# given are kept), 10 600 3600.
# The two take turns, RUNS times each (default 5; set RUNS=1 for the long files on a busy
# machine); each row gives the median wall time of each, the CPU time (user plus system) of the
# run at that median, the largest resident set of all runs, the ratio of the medians (ours over
# FFmpeg's) and the load average when the row ended. STRESS=N runs `stress-ng --cpu N` while they
# take their turns (starting 5 s before the first run), to see how each holds up on a busy machine;
# BUSY=N runs N plain busy loops (`yes > /dev/null`) instead, needing nothing installed.
# RATES picks the sample rates (default "44100 48000 96000").
set -euo pipefail

orvo=${1:-build/apps/orvo/orvo}
folder=${2:-}
shift $(($# < 2 ? $# : 2))
durations=("$@")
[ ${#durations[@]} -gt 0 ] || durations=(10 600 3600)
runs=${RUNS:-5}
read -r -a rates <<<"${RATES:-44100 48000 96000}"

for tool in sox ffmpeg /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "needs $tool (scripts/install-deps installs it)" >&2; exit 1; }
done
[ -n "${STRESS:-}" ] && ! command -v stress-ng >/dev/null && { echo "STRESS needs stress-ng" >&2; exit 1; }
[ -x "$orvo" ] || { echo "no orvo program at $orvo" >&2; exit 1; }
source "$(dirname "$0")/time_runs.sh"
use_folder

stress=()
if [ -n "${STRESS:-}" ]; then
    stress-ng --cpu "$STRESS" --timeout 3600 >/dev/null 2>&1 &
    stress+=($!)
elif [ -n "${BUSY:-}" ]; then
    for _ in $(seq "$BUSY"); do
        yes >/dev/null &
        stress+=($!)
    done
fi
if [ ${#stress[@]} -gt 0 ]; then
    trap 'kill "${stress[@]}" 2>/dev/null; ((keep)) || rm -rf "$folder"' EXIT
    sleep 5  # for the load to build up
fi

# One run of a command: "wall cpu KiB".
run_once() {
    local line wall user sys kib
    line=$(/usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -n 1)
    read -r wall user sys kib <<<"$line"
    echo "$wall $(awk "BEGIN { print $user + $sys }") $kib"
}

# The median of "wall cpu KiB" lines by wall time, as "wall cpu MiB" with the largest KiB of all.
median_of() {
    sort -n -k1,1 | awk '{ w[NR] = $1; c[NR] = $2; if ($3 > m) m = $3 }
                         END { i = int((NR + 1) / 2); printf "%s %s %d\n", w[i], c[i], m / 1024 }'
}

printf '%-8s %-6s | %8s %8s %8s | %8s %8s %8s | %-8s | %s\n' length rate "orvo s" "cpu s" "MiB" "ffmpeg s" "cpu s" \
    "MiB" "orvo/ffmpeg" load
for seconds in "${durations[@]}"; do
    for rate in "${rates[@]}"; do
        file="$folder/noise-${seconds}s-${rate}.wav"
        [ -f "$file" ] || sox -n -r "$rate" -c 2 -b 16 "$file" synth "$seconds" pinknoise vol 0.5
        ours="" theirs=""
        for _ in $(seq "$runs"); do
            ours+="$(run_once "$orvo" measure "$file")"$'\n'
            theirs+="$(run_once ffmpeg -nostats -i "$file" -af ebur128=peak=true -f null -)"$'\n'
        done
        read -r ow oc om <<<"$(printf '%s' "$ours" | median_of)"
        read -r fw fc fm <<<"$(printf '%s' "$theirs" | median_of)"
        printf '%-8s %-6s | %8s %8s %8s | %8s %8s %8s | %-11.3f | %s\n' "${seconds}s" "$rate" "$ow" "$oc" "$om" "$fw" "$fc" \
            "$fm" "$(awk "BEGIN { print $ow / ($fw > 0 ? $fw : 0.01) }")" "$(cut -d' ' -f1 /proc/loadavg)"
        ((keep)) || rm -f "$file"
    done
done
