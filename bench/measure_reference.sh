#!/usr/bin/env bash
# `orvo measure p.orvo --reference ref.wav` on a project of 24 tracks of 4 minutes (each with its
# built-in EQ and compressor on) beside FFmpeg's loudness filter on the same mix rendered to a
# file, and the render cache's hit path: measure() twice in one session, the second time without
# edits. Usage:
#   bench/measure_reference.sh [orvo binary] [work folder]
# Defaults: build/apps/orvo/orvo and a temporary folder (removed afterwards; a folder given keeps
# its files for the next run). Wall times in seconds.
set -euo pipefail

orvo=$(realpath "${1:-build/apps/orvo/orvo}")
folder=${2:-}
tracks=24
seconds=240
for tool in sox ffmpeg /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "needs $tool (scripts/install-deps installs it)" >&2; exit 1; }
done
if [ -z "$folder" ]; then
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' EXIT
fi
mkdir -p "$folder"
cd "$folder"

if [ ! -f p.orvo ]; then
    "$orvo" new p.orvo >/dev/null
    for i in $(seq 1 $tracks); do
        # Noise under a slow tremolo at a rate of its own: every track differs.
        sox -n -r 48000 -c 2 -b 16 "t$i.wav" synth $seconds pinknoise tremolo "0.$((i + 10))" 60 gain -24
        "$orvo" import p.orvo "t$i.wav" >/dev/null
        "$orvo" eq p.orvo "$i" 1 $((200 * i)) 3 1 >/dev/null
        "$orvo" compress p.orvo "$i" -30 4 10 100 0 >/dev/null
    done
    "$orvo" render p.orvo mix.wav >/dev/null
    sox mix.wav -e floating-point -b 32 ref.wav delay 1.5 1.5 gain -3
fi

wall() { /usr/bin/time -f "%e" "$@" 2>&1 >/dev/null | tail -n 1; }

echo "orvo measure p.orvo --reference ref.wav: $(wall "$orvo" measure p.orvo --reference ref.wav) s"
echo "orvo measure p.orvo:                      $(wall "$orvo" measure p.orvo) s"
echo "ffmpeg ebur128 (true peak) on mix.wav:    $(wall ffmpeg -hide_banner -nostats -nostdin -i mix.wav -filter_complex ebur128=peak=true -f null -) s"
echo "ffmpeg ebur128 (true peak) on ref.wav:    $(wall ffmpeg -hide_banner -nostats -nostdin -i ref.wav -filter_complex ebur128=peak=true -f null -) s"

cat > cache.rhai <<'RHAI'
load_project("p.orvo");
let t = timestamp(); measure(); let first = t.elapsed;
t = timestamp(); measure(); let second = t.elapsed;
t = timestamp(); measure(#{start: 60.0, end: 120.0}); let part = t.elapsed;
let c = render_cache();
print(`first measure() ${first} s, repeated ${second} s (${second / first * 100.0} %), a minute inside it ${part} s`);
print(`cache: ${c.entries} renders, ${c.mb} MB, ${c.hits} hits, ${c.misses} misses`);
RHAI
cp cache.rhai cache-run.rhai
"$orvo" run cache-run.rhai 2>&1 | grep -v "^$" || true
