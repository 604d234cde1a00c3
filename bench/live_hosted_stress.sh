#!/usr/bin/env bash
# Hosted plug-ins under stress: `bench_script_live_hosted` (40 tracks, 12 hosted plug-ins, on the
# null host at the device thread's priority) at 64, 128 and 256 frames, idle, beside 12 and 32
# busy loops, beside 16 memory-bandwidth loops and, where stress-ng is installed, beside its CPU,
# memory and disk workers. Each case prints the bench's table (late callbacks, dropped hosted
# blocks, wakes of the waker's thread per callback) and the load average before and after it.
# A dropped block is bridged (the track crossfades to its dry input or silence and back), so the
# figures that should stay 0 are "late" and "dropped"; what a drop sounds like is the tests'.
# Usage: bench/live_hosted_stress.sh [build folder]   (default build)
# SECONDS_EACH (20) sets the length of each run, FRAMES ("64 128 256") the buffers. STALLS=1 runs
# `bench_core_machine_stalls` beside each case (its first 20 s, on the last processor), so that
# a case's drops can be read against how long the machine itself stopped a real-time thread.
set -euo pipefail

build=$(realpath "${1:-build}")
bench=$build/bench/bench_script_live_hosted
stalls=$build/bench/bench_core_machine_stalls
for f in "$bench" "$build/apps/orvo_plugin_host/orvo_plugin_host" "$build/apps/orvo_instruments/orvo_instruments.clap" \
    "$build/test_plugins/clap/orvo_test.clap"; do
    [[ -e $f ]] || { echo "live_hosted_stress: $f is not built" >&2; exit 1; }
done
export ORVO_PLUGIN_HOST=$build/apps/orvo_plugin_host/orvo_plugin_host
export ORVO_INSTRUMENTS=$build/apps/orvo_instruments/orvo_instruments.clap
export TEST_CLAP=$build/test_plugins/clap/orvo_test.clap
export BENCH_SECONDS=${SECONDS_EACH:-20} BENCH_FRAMES=${FRAMES:-"64 128 256"} BENCH_GRAPHS=hosted

load() { cut -d' ' -f1-3 /proc/loadavg; }
run() {
    echo "== $1; load before $(load)"
    shift
    local watcher=
    if [[ ${STALLS:-0} == 1 ]]; then
        [[ -x $stalls ]] || { echo "live_hosted_stress: $stalls is not built" >&2; exit 1; }
        "$stalls" 20 > "$build/.stalls.$$" &
        watcher=$!
    fi
    env "$@" "$bench"
    if [[ -n $watcher ]]; then
        wait "$watcher" || true
        sed 's/^/   beside: /' "$build/.stalls.$$"
        rm -f "$build/.stalls.$$"
    fi
    echo "   load after $(load)"
}

run "idle"
run "12 busy loops" BUSY=12
run "32 busy loops" BUSY=32
run "16 memory-bandwidth loops" MEMORY=16
if command -v stress-ng >/dev/null; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    stress-ng --cpu 4 --vm 4 --vm-bytes 256M --hdd 2 --hdd-bytes 256M --temp-path "$scratch" --quiet \
        --timeout "$(( (BENCH_SECONDS + 10) * 3 + 30 ))s" &
    stressor=$!
    run "stress-ng: 4 CPU, 4 memory and 2 disk workers"
    kill "$stressor" 2>/dev/null || true
    wait "$stressor" 2>/dev/null || true
else
    echo "== stress-ng is not installed (scripts/install-deps installs it): that case is left out"
fi
