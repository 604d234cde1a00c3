#!/usr/bin/env bash
# MP3 and Ogg Vorbis sources, each figure beside its peer in the same minute:
#   - a script's `render_range` of the minute at 0 s and of the minute at (hours * 3600 - 600) s of
#     a long MP3, Ogg and FLAC (pink noise, 48 kHz stereo), beside `ffmpeg -ss AT -t 60` decoding
#     that minute and, when given, the build before; XDG_CACHE_HOME is a folder of the run's own,
#     and the first run of each minute, with no packets of the file kept yet, is shown apart;
#   - `orvo measure` of a 10-minute MP3, Ogg and FLAC beside `ffmpeg -af ebur128` and the build
#     before;
#   - a 2 s render of a project of one 10 s clip and `takes` distinct 10-minute WAV takes no clip
#     names, beside the project without them.
# Usage: compressed_sources.sh <orvo> [orvo-before] [folder] (runs=N, default 3; hours=H, default 1;
# takes=N, default 20; BUSY=N runs N busy loops beside; CASES="ranges measure takes", the default,
# or any of them, "compressed" standing for the first two). A folder given keeps the files.
set -euo pipefail
orvo=$(realpath "$1")
before=${2:+$(realpath "$2")}
folder=${3:-}
runs=${runs:-3}
hours=${hours:-1}
takes=${takes:-20}
source "$(dirname "$0")/time_runs.sh"
use_folder
if [ "${BUSY:-0}" -gt 0 ]; then
    for _ in $(seq "$BUSY"); do (while :; do :; done) & done
    trap 'kill $(jobs -p) 2>/dev/null; [ "$keep" = 0 ] && rm -rf "$folder"' EXIT
fi

before_run() { rm -f "$folder"/out*.wav; }
peer() {  # `peer NAME COMMAND...`: the median wall time of the command, `runs` times
    local name=$1 walls=""
    shift
    for _ in $(seq "$runs"); do walls+="$( (cd "$folder" && /usr/bin/time -f "%e" "$@" 2>&1 >/dev/null) | tail -n 1) "; done
    echo "$name: peer $(tr ' ' '\n' <<<"$walls" | grep . | median) s"
}

cd "$folder"
export XDG_CACHE_HOME=$folder/cache
rm -rf "$XDG_CACHE_HOME"
seconds=$((hours * 3600))
late=$((seconds - 600))
cases=" ${CASES:-ranges measure takes} "
cases=${cases/ compressed / ranges measure }
for kind in mp3 ogg flac; do
    case $kind in
        mp3) codec="-c:a libmp3lame -b:a 192k" ;;
        ogg) codec="-c:a libvorbis -q:a 4" ;;
        flac) codec="-c:a flac" ;;
    esac
    long=long-${hours}h.$kind
    if [[ $cases == *" measure "* ]]; then
        [ -f "ten.$kind" ] || ffmpeg -v error -y -f lavfi -i "anoisesrc=d=600:c=pink:r=48000:a=0.3" -ac 2 $codec "ten.$kind"
        compare "10 min $kind: orvo measure" ORVO measure "ten.$kind"
        peer "10 min $kind: ffmpeg -af ebur128" ffmpeg -v error -nostats -i "ten.$kind" -af ebur128 -f null -
    fi
    [[ $cases == *" ranges "* ]] || continue
    [ -f "$long" ] || ffmpeg -v error -y -f lavfi -i "anoisesrc=d=$seconds:c=pink:r=48000:a=0.3" -ac 2 $codec "$long"
    if [ ! -f "long-$kind.orvo" ]; then
        "$orvo" new "long-$kind.orvo" >/dev/null
        "$orvo" import "long-$kind.orvo" "$long" >/dev/null
    fi
    for at in 0 $late; do
        echo "load_project(\"$folder/long-$kind.orvo\"); render_range(\"out.wav\", $at.0, $((at + 60)).0);" >"range-$kind-$at.rhai"
        rm -rf "$XDG_CACHE_HOME/sonavel/packet-indexes"
        before_run
        first=$( (cd "$folder" && /usr/bin/time -f "%e" "$orvo" run "range-$kind-$at.rhai" 2>&1 >/dev/null) | tail -n 1)
        echo "${hours} h $kind, render_range of the minute at $at s, the first run: $first s"
        compare "${hours} h $kind, render_range of the minute at $at s" ORVO run "range-$kind-$at.rhai"
        peer "${hours} h $kind, ffmpeg -ss $at -t 60" ffmpeg -v error -ss "$at" -t 60 -i "$long" -f null -
    done
done
[[ $cases == *" takes "* ]] || exit 0

[ -f take.wav ] || sox -n -r 48000 -c 2 -b 16 take.wav synth 10 sine 440 vol 0.3
for i in $(seq "$takes"); do
    [ -f "take-$i.wav" ] || sox -n -r 48000 -c 2 -b 16 "take-$i.wav" synth 600 pinknoise vol 0.1
done
if [ ! -f "takes-$takes.orvo" ]; then
    script='let t = add_track("a"); import_clip(t, "take.wav", 0.0); save_project("one.orvo");'
    for i in $(seq "$takes"); do script+=" import_audio(\"take-$i.wav\");"; done
    echo "$script save_project(\"takes-$takes.orvo\");" >takes.rhai
    "$orvo" run takes.rhai >/dev/null
fi
compare "one 10 s clip: orvo render of 2 s" ORVO render one.orvo out.wav 2
compare "one 10 s clip and $takes 10-minute takes no clip names: orvo render of 2 s" ORVO render "takes-$takes.orvo" out.wav 2
compare "one 10 s clip: orvo measure" ORVO measure one.orvo
compare "one 10 s clip and $takes 10-minute takes no clip names: orvo measure" ORVO measure "takes-$takes.orvo"
