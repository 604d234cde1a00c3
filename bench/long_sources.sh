#!/usr/bin/env bash
# Renders and measurements of projects whose sources are much longer than what is heard, or
# that keep takes no clip plays, beside `orvo render --start` of the same stretch and, when a
# second orvo is given, the build before, in alternating runs: the median wall time and the
# largest resident set of each.
#   - a 3-hour stereo FLAC (48 kHz, 16-bit): a script's `render_range` of the minute at 5400 s
#     (`load_project` of the saved project first), `render_preview` and `render_stems` of it,
#     and `orvo render --start 5400` of that minute;
#   - a project of one 10 s WAV clip and `unused` sources (default 1000) no clip plays, all
#     naming that WAV: `orvo render` of 2 s and `orvo measure`, and the project without them.
# Usage: long_sources.sh <orvo> [orvo-before] [folder] (runs=N, default 3; hours=H, default 3; a
# folder given keeps the files for the next run). The load average is printed with the figures.
set -euo pipefail
orvo=$(realpath "$1")
before=${2:+$(realpath "$2")}
folder=${3:-}
runs=${runs:-3}
hours=${hours:-3}
unused=${unused:-1000}
source "$(dirname "$0")/time_runs.sh"
use_folder

before_run() { rm -rf "$folder"/out* "$folder"/Previews "$folder"/stems; }

cd "$folder"
long=long-${hours}h.flac
[ -f "$long" ] || sox -n -r 48000 -c 2 -b 16 "$long" synth $((hours * 3600)) pinknoise vol 0.1
if [ ! -f long.orvo ]; then
    "$orvo" new long.orvo >/dev/null
    "$orvo" import long.orvo "$long" >/dev/null
fi
at=$((hours * 1800))
for kind in range preview stems; do
    case $kind in
        range) call="render_range(\"out.wav\", $at.0, $((at + 60)).0);" ;;
        preview) call="render_preview($at.0, 60.0);" ;;
        stems) call="render_stems(\"stems\", #{start: $at.0, end: $((at + 60)).0});" ;;
    esac
    echo "load_project(\"$folder/long.orvo\"); $call" >"$kind.rhai"
done
compare "${hours} h FLAC, the minute at $at s: orvo render --start" ORVO render long.orvo out.wav 60 --start "$at"
compare "${hours} h FLAC, the minute at $at s: render_range" ORVO run range.rhai
compare "${hours} h FLAC, the minute at $at s: render_preview" ORVO run preview.rhai
compare "${hours} h FLAC, the minute at $at s: render_stems" ORVO run stems.rhai

[ -f take.wav ] || sox -n -r 48000 -c 2 -b 16 take.wav synth 10 sine 440 vol 0.3
if [ ! -f "unused-$unused.orvo" ]; then
    echo 'let t = add_track("a"); import_clip(t, "take.wav", 0.0); save_project("one.orvo");' >one.rhai
    "$orvo" run one.rhai >/dev/null
    /usr/bin/python3 - "$unused" <<'EOF'
import re, sys
n = int(sys.argv[1])
text = open("one.orvo").read()
found = re.search(r"        audio_sources: \[\n(            \(\n.*?\n            \),\n)", text, re.S)
extra = "".join(found.group(1).replace("id: (1)", "id: (%d)" % (i + 2)) for i in range(n))
open("unused-%d.orvo" % n, "w").write(text[:found.end()] + extra + text[found.end():])
EOF
fi
compare "one 10 s clip: orvo render of 2 s" ORVO render one.orvo out.wav 2
compare "one 10 s clip and $unused unused sources: orvo render of 2 s" ORVO render "unused-$unused.orvo" out.wav 2
compare "one 10 s clip: orvo measure" ORVO measure one.orvo
compare "one 10 s clip and $unused unused sources: orvo measure" ORVO measure "unused-$unused.orvo"
