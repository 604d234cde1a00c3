#!/usr/bin/env bash
# Time and peak memory of `orvo measure FILE` beside FFmpeg's loudness filter with true peak, on
# 16-bit noise files made with sox (stereo unless CHANNELS says otherwise). Usage:
#   bench/measure_files.sh [orvo binary] [work folder] [durations in seconds...]
# Defaults: build/apps/orvo/orvo, a temporary folder (removed afterwards; files made in a folder
# given are kept), 10 600 3600.
# The two take turns, RUNS times each (default 5; set RUNS=1 for the long files on a busy
# machine); each row gives the median wall time of each, the CPU time (user plus system) of the
# run at that median, the largest resident set of all runs, the ratio of the medians (ours over
# FFmpeg's) and the load average when the row ended. STRESS=N runs `stress-ng --cpu N` while they
# take their turns (starting 5 s before the first run), to see how each holds up on a busy machine;
# BUSY=N runs N plain busy loops (`yes > /dev/null`) instead, needing nothing installed.
# RATES picks the sample rates (default "44100 48000 96000"). CHANNELS=6 makes 5.1 files (any count
# sox writes), FORMAT=flac FLAC files instead of WAV (FORMAT=mp3 at 192 kbps, FORMAT=ogg at q4,
# both encoded by ffmpeg), and SIGNAL the sox synth arguments after the
# length (default "pinknoise vol 0.5"; a quiet "pinknoise vol 0.003" keeps a 60-minute 5.1 FLAC
# under the 1 GiB an import reads). BEFORE=binary runs that orvo too (the build before), in turn
# with the other two, and adds its median time, its CPU time and its largest resident set. PEAK=0
# runs FFmpeg's filter without its true peak (which our measure gives), the quicker peer.
set -euo pipefail

orvo=${1:-build/apps/orvo/orvo}
folder=${2:-}
shift $(($# < 2 ? $# : 2))
durations=("$@")
[ ${#durations[@]} -gt 0 ] || durations=(10 600 3600)
runs=${RUNS:-5}
read -r -a rates <<<"${RATES:-44100 48000 96000}"
channels=${CHANNELS:-2}
format=${FORMAT:-wav}
read -r -a signal <<<"${SIGNAL:-pinknoise vol 0.5}"
before=${BEFORE:-}
peer_filter=ebur128=peak=true
[ "${PEAK:-1}" = 1 ] || peer_filter=ebur128

for tool in sox ffmpeg /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "needs $tool (scripts/install-deps installs it)" >&2; exit 1; }
done
[ -n "${STRESS:-}" ] && ! command -v stress-ng >/dev/null && { echo "STRESS needs stress-ng" >&2; exit 1; }
[ -x "$orvo" ] || { echo "no orvo program at $orvo" >&2; exit 1; }
[ -z "$before" ] || [ -x "$before" ] || { echo "no orvo program at $before" >&2; exit 1; }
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

before_head=""
[ -z "$before" ] || before_head=$(printf ' %8s %8s %8s |' "before s" "cpu s" "MiB")
printf '%-8s %-6s | %8s %8s %8s | %8s %8s %8s |%s %-8s | %s\n' length rate "orvo s" "cpu s" "MiB" "ffmpeg s" "cpu s" \
    "MiB" "$before_head" "orvo/ffmpeg" load
for seconds in "${durations[@]}"; do
    for rate in "${rates[@]}"; do
        name="noise-${seconds}s-${rate}"
        [ "$channels" = 2 ] || name+="-${channels}ch"
        [ -z "${SIGNAL:-}" ] || name+="-$(printf '%s' "${signal[*]}" | tr -c 'a-z0-9.' '_')"
        file="$folder/$name.$format"
        if [ ! -f "$file" ]; then
            case $format in
                mp3 | ogg)  # sox makes the signal, ffmpeg encodes it
                    sox -n -r "$rate" -c "$channels" -b 16 "$folder/signal.wav" synth "$seconds" "${signal[@]}"
                    [ "$format" = mp3 ] && codec="-c:a libmp3lame -b:a 192k" || codec="-c:a libvorbis -q:a 4"
                    ffmpeg -v error -y -i "$folder/signal.wav" $codec "$file"
                    rm -f "$folder/signal.wav"
                    ;;
                *) sox -n -r "$rate" -c "$channels" -b 16 "$file" synth "$seconds" "${signal[@]}" ;;
            esac
        fi
        ours="" theirs="" earlier=""
        for _ in $(seq "$runs"); do
            ours+="$(run_once "$orvo" measure "$file")"$'\n'
            theirs+="$(run_once ffmpeg -nostats -i "$file" -af "$peer_filter" -f null -)"$'\n'
            [ -z "$before" ] || earlier+="$(run_once "$before" measure "$file")"$'\n'
        done
        read -r ow oc om <<<"$(printf '%s' "$ours" | median_of)"
        read -r fw fc fm <<<"$(printf '%s' "$theirs" | median_of)"
        before_cells=""
        if [ -n "$before" ]; then
            read -r bw bc bm <<<"$(printf '%s' "$earlier" | median_of)"
            before_cells=$(printf ' %8s %8s %8s |' "$bw" "$bc" "$bm")
        fi
        printf '%-8s %-6s | %8s %8s %8s | %8s %8s %8s |%s %-11.3f | %s\n' "${seconds}s" "$rate" "$ow" "$oc" "$om" "$fw" "$fc" \
            "$fm" "$before_cells" "$(awk "BEGIN { print $ow / ($fw > 0 ? $fw : 0.01) }")" "$(cut -d' ' -f1 /proc/loadavg)"
        ((keep)) || rm -f "$file"
    done
done
