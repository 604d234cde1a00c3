#!/usr/bin/env bash
# The live aims for hosted plug-ins, measured as they are stated: `bench_script_live_hosted` (40
# tracks, 12 hosted plug-ins, on the null host at the device thread's priority) beside the same
# graph without its plug-ins,
#   1. at 64 frames for 60 s on an idle machine: no hosted block dropped, no callback past its block;
#   2. at 128 frames for 60 s beside 12 busy loops: the same.
# Each case prints the bench's table, the load average before and after it, and whether the aim
# held. The first case is only meaningful on an idle machine: the script says so when the load
# average is above 2 when it starts.
# Usage: bench/live_hosted_aims.sh [build folder]   (default build)
# SECONDS_EACH (60) sets the length of each run. RT_WATCH=<rt-watch.so> also runs the bench under
# that preloaded counter and prints, per stream thread, the calls it made that a real-time thread
# must not make (allocations, frees, locks taken and contended). Before and after the cases
# `bench_core_machine_stalls` spins 10 s on one processor and says how long the machine itself
# stopped it: on a virtual machine a callback stopped so for longer than its block is late
# whatever the engine does.
set -euo pipefail

build=$(realpath "${1:-build}")
bench=$build/bench/bench_script_live_hosted
stalls=$build/bench/bench_core_machine_stalls
for f in "$bench" "$stalls" "$build/apps/orvo_plugin_host/orvo_plugin_host" "$build/apps/orvo_instruments/orvo_instruments.clap" \
    "$build/test_plugins/clap/orvo_test.clap"; do
    [[ -e $f ]] || { echo "live_hosted_aims: $f is not built" >&2; exit 1; }
done
export ORVO_PLUGIN_HOST=$build/apps/orvo_plugin_host/orvo_plugin_host
export ORVO_INSTRUMENTS=$build/apps/orvo_instruments/orvo_instruments.clap
export TEST_CLAP=$build/test_plugins/clap/orvo_test.clap
seconds=${SECONDS_EACH:-60}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }

# The stream threads' totals from rt-watch's last lines: malloc calloc realloc free memalign
# mutex_lock mutex_contended are its first seven counts.
watched() {
    cat "$logs"/rt.* 2>/dev/null | awk '$1 == "-1.000" && $3 == "daw-null-stream" {
        printf "  stream thread %s: %d allocations, %d frees, %d locks (%d contended)\n", $2, $4 + $5 + $6 + $8, $7, $9, $10 }'
}

# run NAME FRAMES BUSY: one case, hosted then plain; prints the table and the verdict.
run() {
    local name=$1 frames=$2 busy=$3 out
    rm -f "$logs"/rt.*
    echo "== $name: $frames frames, $busy busy loops, $seconds s a graph; $(nproc) cores; load before $(load)"
    if [[ -n ${RT_WATCH:-} ]]; then
        out=$(RTSHIM_LOG=$logs/rt LD_PRELOAD=$RT_WATCH BENCH_SECONDS=$seconds BENCH_FRAMES=$frames BUSY=$busy "$bench")
    else
        out=$(BENCH_SECONDS=$seconds BENCH_FRAMES=$frames BUSY=$busy "$bench")
    fi
    echo "$out"
    echo "   load after $(load)"
    [[ -n ${RT_WATCH:-} ]] && watched
    echo "$out" | awk -v name="$name" '$1 == "hosted" { late = $6; dropped = $7; start = $9 }
        END { printf "   aim %s: %s (%d callbacks past their block, %d hosted blocks dropped; %d in the first second)\n", name,
              (late == 0 && dropped == 0) ? "held" : "NOT held", late, dropped, start }'
}

read -r load1 _ </proc/loadavg
if awk "BEGIN { exit !($load1 > 2) }"; then
    echo "note: the load average is $load1: the first aim asks for an idle machine"
fi
"$stalls" 10
run "64 frames, idle" 64 0
run "128 frames beside 12 busy loops" 128 12
"$stalls" 10
