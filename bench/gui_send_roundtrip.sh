#!/bin/bash
# Round trip of `orvo send -e ''` against a running bridge (the window-less harness): the time from
# starting orvo to its exit, over 200 runs; prints the median and the 95th percentile.
# Usage: bench/gui_send_roundtrip.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
harness=$build/libs/gui/sonavel_bridge_harness
orvo=$build/apps/orvo/orvo
folder=$(mktemp -d)
chmod 700 "$folder"
export XDG_RUNTIME_DIR=$folder
exec 3> >("$harness" > "$folder/ready")
trap 'exec 3>&-; rm -rf "$folder"' EXIT
for _ in $(seq 1 100); do grep -q ready "$folder/ready" 2>/dev/null && break; sleep 0.1; done
python3 - "$orvo" <<'PY'
import subprocess, sys, time
orvo = sys.argv[1]
times = []
for _ in range(200):
    start = time.perf_counter()
    out = subprocess.run([orvo, "send", "-e", ""], capture_output=True, text=True)
    times.append((time.perf_counter() - start) * 1000.0)
    assert out.stdout == "OK\n", out
times.sort()
print(f"orvo send -e '': median {times[len(times)//2]:.1f} ms, p95 {times[int(len(times)*0.95)]:.1f} ms, max {times[-1]:.1f} ms")
PY
