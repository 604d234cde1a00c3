#!/usr/bin/env bash
# `orvo render` side by side with sox on generated multitrack songs: wall time and peak resident
# memory from /usr/bin/time -v, in the same run.
#   plain: N tracks of M seconds, clips only; sox mixes them with one `sox -m`.
#   fx:    N tracks with an EQ band and the compressor; sox runs one process per track (as many
#          at once as there are cores) and then mixes the results with `sox -m`.
# Usage: bench/render_vs_sox.sh <orvo binary> [plain|fx|all] [work folder]
# Sizes: PLAIN_TRACKS (32), PLAIN_SECONDS (300), FX_TRACKS (64), FX_SECONDS (60), RUNS (1).
# The two take turns, RUNS times each; each case ends with the median of each and their ratio
# (ours over sox's), and the load average when it ended. STRESS=N runs `stress-ng --cpu N` while
# the two take their turns, to see how each holds up on a busy machine.
# The audio is generated here (16-bit stereo 48 kHz noise, about 11 MB per track-minute) and the
# work folder is removed at the end unless KEEP=1.
set -euo pipefail

orvo=$(realpath "${1:?usage: render_vs_sox.sh <orvo binary> [plain|fx|all] [work folder]}")
which=${2:-all}
work=${3:-$(mktemp -d /tmp/render_vs_sox.XXXXXX)}
mkdir -p "$work"
cd "$work"
[[ ${KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT
cores=$(nproc)
runs=${RUNS:-1}

# Wall seconds and peak resident MB of a command, as "<seconds> <MB>".
measure() {
    local log
    log=$(mktemp)
    /usr/bin/time -v "$@" >/dev/null 2>"$log" || { cat "$log" >&2; rm -f "$log"; return 1; }
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + p[i] }
                /Maximum resident set size/ { kb = $2 }
                END { printf "%.2f %.0f\n", s, kb / 1024 }' "$log"
    rm -f "$log"
}

# Tracks t1.wav .. tN.wav of noise, each with its own level and colour.
make_tracks() {
    local n=$1 seconds=$2
    seq 1 "$n" | xargs -P "$cores" -I{} sh -c \
        "[ -f t{}.wav ] || sox -q -n -r 48000 -c 2 -b 16 t{}.wav synth $seconds pinknoise vol 0.0\$(( {} % 5 + 2 ))"
}

make_project() {
    local n=$1 fx=$2
    rm -f p.orvo
    "$orvo" new p.orvo >/dev/null
    for i in $(seq 1 "$n"); do
        "$orvo" import p.orvo "t$i.wav" >/dev/null
        if [[ $fx == 1 ]]; then
            "$orvo" eq p.orvo "$i" 1 $((200 + 50 * i)) 3 1 >/dev/null
            "$orvo" compress p.orvo "$i" -18 4 10 100 0 >/dev/null
        fi
    done
}

report() {  # name tool seconds MB
    printf '%-34s %-30s %8s s %8s MB\n' "$1" "$2" "$3" "$4"
}

run_case() {
    local name=$1 n=$2 seconds=$3 fx=$4
    make_tracks "$n" "$seconds"
    make_project "$n" "$fx"
    local inputs=()
    for i in $(seq 1 "$n"); do inputs+=("t$i.wav"); done
    local ours=() theirs=() stress=""
    if [[ -n ${STRESS:-} ]]; then
        stress-ng --cpu "$STRESS" --timeout 600 >/dev/null 2>&1 &
        stress=$!
        sleep 5  # for the load to build up
    fi
    for _ in $(seq 1 "$runs"); do
        rm -f mix.wav sox_mix.wav
        read -r s mb < <(measure "$orvo" render p.orvo mix.wav --format pcm16)
        report "$name" "orvo render" "$s" "$mb"
        ours+=("$s")
        if [[ $fx == 1 ]]; then
            # The same EQ band and a 4:1 compressor above -18 dB, one sox process per track.
            read -r s mb < <(measure bash -c '
                seq 1 '"$n"' | xargs -P '"$cores"' -I{} sh -c \
                    "sox -q t{}.wav fx{}.wav equalizer \$(( 200 + 50 * {} )) 1q 3 compand 0.01,0.1 6:-60,-60,-18,-18,0,-13.5 0"
                sox -q -m '"$(seq -f 'fx%g.wav' -s ' ' 1 "$n")"' -b 16 sox_mix.wav')
            report "$name" "sox process per track + sox -m" "$s" "$mb"
            rm -f fx*.wav
        else
            read -r s mb < <(measure sox -q -m "${inputs[@]}" -b 16 sox_mix.wav)
            report "$name" "sox -m" "$s" "$mb"
        fi
        theirs+=("$s")
    done
    local load
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    [[ -z $stress ]] || { kill "$stress"; wait "$stress" || true; }
    local a b
    a=$(median "${ours[@]}")
    b=$(median "${theirs[@]}")
    printf '%-34s medians %s s and %s s: %s of its time (load %s)\n' "$name" "$a" "$b" \
        "$(awk "BEGIN { printf \"%.2f\", $a / ($b > 0 ? $b : 0.01) }")" "$load"
}

median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "cores: $cores; work folder: $work"
if [[ $which == plain || $which == all ]]; then
    run_case "plain ${PLAIN_TRACKS:-32} x ${PLAIN_SECONDS:-300} s" "${PLAIN_TRACKS:-32}" "${PLAIN_SECONDS:-300}" 0
fi
if [[ $which == fx || $which == all ]]; then
    rm -f t*.wav
    run_case "eq+comp ${FX_TRACKS:-64} x ${FX_SECONDS:-60} s" "${FX_TRACKS:-64}" "${FX_SECONDS:-60}" 1
fi
