#!/usr/bin/env bash
# Playback through a sound server two ways, in turns: through the server's ALSA plug-in (a PCM of
# type pulse of this script's own) and through the engine's own connection ("pulse"), each with
# `bench_script_live_hosted` (the graph without plug-ins unless GRAPHS says otherwise) at 128
# frames. A private PulseAudio with a null sink serves both, in a folder of its own with its own
# socket, HOME and runtime folder: no user's server is touched. Each run prints the bench's table
# (callbacks past their block, the longest gap between callbacks in blocks), the underruns the
# server logged, and with RT_WATCH=<rt-watch.so> what the device thread called after its first
# 3 s (allocations, frees, locks and contended locks).
# Usage: bench/live_pulse_routes.sh [build folder]   RUNS (3), SECONDS_EACH (30), FRAMES (128), GRAPHS (plain)
set -euo pipefail

build=$(realpath "${1:-build}")
bench=$build/bench/bench_script_live_hosted
[[ -x $bench ]] || { echo "live_pulse_routes: $bench is not built" >&2; exit 1; }
command -v pulseaudio >/dev/null || { echo "live_pulse_routes: no pulseaudio here" >&2; exit 1; }
export ORVO_PLUGIN_HOST=$build/apps/orvo_plugin_host/orvo_plugin_host
export ORVO_INSTRUMENTS=$build/apps/orvo_instruments/orvo_instruments.clap
export TEST_CLAP=$build/test_plugins/clap/orvo_test.clap
work=$(mktemp -d /tmp/live_pulse_routes.XXXXXX)
mkdir -p "$work/run" "$work/home" "$work/state" "$work/watch"
printf 'pcm.viaplugin {\n    type pulse\n}\n' >"$work/home/.asoundrc"
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config PULSE_STATE_PATH=$work/state
export PULSE_RUNTIME_PATH=$work/run PULSE_SERVER=unix:$work/run/native
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no --log-level=debug \
    --log-target="file:$work/server.log" -L "module-null-sink sink_name=bench rate=48000" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$work/run/native" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null || { echo "live_pulse_routes: the private server did not start" >&2; exit 1; }

underruns() { grep -c "Implicit underrun" "$work/server.log" || true; }

# The device thread's counts after its first 3 s, from rt-watch's per-second lines.
steady() {
    cat "$work"/watch/rt.* 2>/dev/null | awk '$3 ~ /^daw-(alsa-stream|pulse-out)/ {
        t = $1 + 0
        if (t >= 3 && t < 4 && !($2 in a)) { a[$2] = $4 + $5 + $6 + $8; f[$2] = $7; m[$2] = $9; c[$2] = $10 }
        if (t == -1 && ($2 in a)) printf "   %s after 3 s: %d allocations, %d frees, %d locks (%d contended)\n", $3,
            $4 + $5 + $6 + $8 - a[$2], $7 - f[$2], $9 - m[$2], $10 - c[$2] }'
}

route() {
    local device=$1 before
    before=$(underruns)
    rm -f "$work"/watch/rt.*
    echo "== $device, load $(cut -d' ' -f1-3 /proc/loadavg)"
    local run=(env BENCH_DEVICE="$device" BENCH_SECONDS="${SECONDS_EACH:-30}" BENCH_FRAMES="${FRAMES:-128}"
        BENCH_GRAPHS="${GRAPHS:-plain}")
    if [[ -n ${RT_WATCH:-} ]]; then run+=(RTSHIM_LOG="$work/watch/rt" LD_PRELOAD="$RT_WATCH"); fi
    "${run[@]}" "$bench" | tail -n +3
    echo "   server underruns: $(($(underruns) - before)); load $(cut -d' ' -f1-3 /proc/loadavg)"
    [[ -n ${RT_WATCH:-} ]] && steady
    return 0
}

for _ in $(seq "${RUNS:-3}"); do
    route viaplugin
    route pulse
done
