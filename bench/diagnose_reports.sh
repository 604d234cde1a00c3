#!/usr/bin/env bash
# Every mix report on the project of bench/measure_reference.sh (24 tracks of 4 minutes, each with
# its built-in EQ and compressor on), with a kick track added as the trigger of the hit-based
# reports, an echo send on track 1 for the smear report and a keyboard part for part presence.
# Wall time of each report and of the whole run, then a repeated smear report (render cache); beside
# each, the CPU time the process spent since the line before (on a busy machine wall times say
# more about the other load than about the reports).
# Usage:
#   bench/diagnose_reports.sh [orvo binary] [work folder]
# Defaults: build/apps/orvo/orvo and a temporary folder (removed afterwards; a folder given keeps
# its files for the next run).
set -euo pipefail

orvo=$(realpath "${1:-build/apps/orvo/orvo}")
folder=${2:-}
here=$(dirname "$(realpath "$0")")
if [ -z "$folder" ]; then
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' EXIT
fi
mkdir -p "$folder"
# The 24-track project and its reference, made (once) by the loudness benchmark.
"$here/measure_reference.sh" "$orvo" "$folder" >/dev/null
cd "$folder"
if [ ! -f kick.wav ]; then
    sox -n -r 48000 -c 2 -b 16 kick1.wav synth 0.5 sine 60 fade l 0 0.5 0.45 gain -3
    sox kick1.wav kick.wav repeat 479
fi

cat > reports.rhai <<'RHAI'
load_project("p.orvo");
let kick = import_files(["kick.wav"]).tracks[0];
let echo = add_fx_track("Echo");
set_track_delay_ms(echo, 120);
set_send(1, echo, -6.0);
let keys = add_track("Keys");
set_instrument(keys, "builtin:synth");
let clip = add_midi_clip(keys, 0.0, 240.0);
for i in 0..480 { add_midi_note(clip, i * 0.5, 0.4, 60 + (i % 3) * 4, 0.8); }
print("project ready");
let all = timestamp();
let t = timestamp(); audibility(); print(`audibility        ${t.elapsed} s`);
t = timestamp(); stereo_report(); print(`stereo_report     ${t.elapsed} s`);
t = timestamp(); noise_report(); print(`noise_report      ${t.elapsed} s`);
t = timestamp(); chain_report(0); print(`chain_report(0)   ${t.elapsed} s`);
t = timestamp(); harshness_report(); print(`harshness_report  ${t.elapsed} s`);
t = timestamp(); ducking_report(kick); print(`ducking_report    ${t.elapsed} s`);
t = timestamp(); smear_report(); print(`smear_report      ${t.elapsed} s`);
t = timestamp(); hit_compare(kick, "ref.wav", #{shift: 1.5}); print(`hit_compare       ${t.elapsed} s`);
t = timestamp(); part_presence(clip, "ref.wav", #{shift: 1.5}); print(`part_presence     ${t.elapsed} s`);
print(`all reports       ${all.elapsed} s`);
t = timestamp(); smear_report(); print(`smear_report again ${t.elapsed} s`);
let c = render_cache();
print(`cache: ${c.entries} renders, ${c.hits} hits, ${c.misses} misses`);
RHAI
fifo=$(mktemp -u)
mkfifo "$fifo"
"$orvo" run reports.rhai >"$fifo" 2>&1 &
pid=$!
tick=$(getconf CLK_TCK)
last=0
ready=0
while IFS= read -r line; do
    [ -z "$line" ] && continue
    # utime and stime of the whole process, in clock ticks.
    now=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo "$last")
    since=$last
    case "$line" in
        "project ready") ready=$now ;;
        "all reports"*) since=$ready ;;
    esac
    printf '%-42s cpu %7.2f s\n' "$line" "$(awk -v n="$now" -v l="$since" -v t="$tick" 'BEGIN { print (n - l) / t }')"
    last=$now
done <"$fifo"
wait "$pid" || true
rm -f "$fifo"
