#!/usr/bin/env bash
# `orvo run` of a script that imports a clip with its sound and exports the project as MP4,
# beside ffmpeg re-encoding the same clip at the export's bit rate (H.264 High, AAC 192k), in
# alternating runs: each run's wall and processor time of both, the median wall time of each,
# the median of the runs' ratios (ours over ffmpeg's) and the largest resident set of each. The
# whole run is timed: start-up, the import of the clip's sound, the mix render and the export.
# Usage: video_export_vs_ffmpeg.sh <orvo> [folder] (runs=N, default 5; seconds=N, the clip's
# length, default 30; a folder given keeps the clip for the next run). The load average is
# printed with the figures. The clip is ffmpeg's moving test pictures at SIZE (default
# 1920x1080; 3840x2160 for 4K) and 30 a second. NOISY=1 lays temporal noise over them (ffmpeg's
# noise filter, strength 20: about 110 Mbit/s as a source at 1080p, 430 at 4K); PAN=1 pans
# across test pictures twice as wide as the clip, a width of the clip every 30 s; MOTION=1
# takes fast motion instead: a fractal turning 1.3 radians a second, its detail growing finer
# through the clip; ZOOM=1 the fractal slowly zooming in without turning, its detail growing
# finer picture by picture (every pixel moves, none is new). With PSNR=1 each file's PSNR
# against the source is printed, picture by picture in order (each stream's pictures numbered
# from 0, whatever its time stamps), with the number of pictures of each file and of the source
# and the md5 of each file's decoded sound, and each file's size against the size the rates
# asked give (the pictures' bit rate and the sound's 192k over the clip's length);
# where ffmpeg's file is over 3 % larger than ours (its rate control does not keep the rate
# asked), ffmpeg is run once more at the bit rate that gives the size of ours, for the PSNR at
# equal size. BUSY=N runs N busy loops (`yes > /dev/null`) beside the timed runs, in the
# script's session, and ends them after the last.
set -euo pipefail
orvo=$(realpath "$1")
folder=${2:-}
runs=${runs:-5}
seconds=${seconds:-30}
source "$(dirname "$0")/time_runs.sh"
use_folder
folder=$(realpath "$folder")

busy=()
for _ in $(seq "${BUSY:-0}"); do
    yes >/dev/null &
    busy+=($!)
done
end_busy() {
    if ((${#busy[@]})); then kill "${busy[@]}"; fi
    busy=()
}
if ((${#busy[@]})); then trap 'end_busy; ((keep)) || rm -rf "$folder"' EXIT && sleep 5; fi

size=${SIZE:-1920x1080}
width=${size%x*} height=${size#*x}
name=clip-$size
pictures="testsrc2=size=${size}:rate=30:duration=$seconds"
if [ "${PAN:-0}" = 1 ]; then
    pictures="testsrc2=size=$((2 * width))x$height:rate=30:duration=$seconds,crop=$width:$height:x='mod(t*ow/30,iw-ow)':y=0"
    name+=-pan
fi
if [ "${NOISY:-0}" = 1 ]; then pictures+=",noise=alls=20:allf=t" name+=-noisy; fi
if [ "${MOTION:-0}" = 1 ]; then
    pictures="mandelbrot=size=$size:rate=30,rotate=a=t*1.3:fillcolor=black" name=clip-$size-motion
fi
if [ "${ZOOM:-0}" = 1 ]; then pictures="mandelbrot=size=$size:rate=30,trim=duration=$seconds" name=clip-$size-zoom; fi
clip="$folder/$name-$seconds.mp4"
[ -f "$clip" ] || ffmpeg -nostdin -v error -y -f lavfi -i "$pictures" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" -c:v libx264 -preset veryfast \
    -pix_fmt yuv420p -c:a aac -ac 2 -shortest "$clip"
# The export's bit rate: width x height x rate x 0.12.
rate=$((width * height * 30 * 12 / 100))
work="$folder/run"
cat >"$folder/export.rhai" <<EOF
import_video("$clip", 0.0, false);
export_video("$folder/ours.mp4");
EOF

# "wall processor KiB" of a command run with its output thrown away.
timed() { /usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -n 1 | awk '{ print $1, $2 + $3, $4 }'; }
ffmpeg_at() {
    timed ffmpeg -nostdin -v error -y -i "$clip" -map 0:v -map 0:a -c:v libx264 -profile:v high -b:v "$1" \
        -c:a aac -b:a 192k "$2"
}

ours=() theirs=() ratios=() ours_kib=0 theirs_kib=0
for _ in $(seq "$runs"); do
    rm -rf "$work" && mkdir -p "$work" && cp "$folder/export.rhai" "$work/"
    read -r a a_cpu kib < <(cd "$work" && timed "$orvo" run export.rhai)
    ours+=("$a")
    ((kib > ours_kib)) && ours_kib=$kib
    read -r b b_cpu kib < <(ffmpeg_at "$rate" "$folder/ffmpeg.mp4")
    theirs+=("$b")
    ((kib > theirs_kib)) && theirs_kib=$kib
    ratios+=("$(awk "BEGIN { print $a / $b }")")
    echo "run: orvo $a s ($a_cpu s of processor time), ffmpeg $b s ($b_cpu s); load $(cut -d' ' -f1-3 /proc/loadavg)"
done
# The loops load the timed runs only, not the measures of quality after them.
end_busy
a=$(printf '%s\n' "${ours[@]}" | median)
b=$(printf '%s\n' "${theirs[@]}" | median)
r=$(printf '%s\n' "${ratios[@]}" | median)
echo "$seconds s $name export: orvo run ${a} s, $((ours_kib / 1024)) MiB; ffmpeg ${b} s, $((theirs_kib / 1024)) MiB;" \
    "ratio $(awk "BEGIN { printf \"%.2f\", $r }"); load $(cut -d' ' -f1-3 /proc/loadavg)${BUSY:+, $BUSY busy loops beside}"
pictures_in() { ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
if [ "${PSNR:-0}" = 1 ]; then
    echo "source: $(pictures_in "$clip") pictures"
    files=(ours ffmpeg)
    ours_bytes=$(stat -c %s "$folder/ours.mp4") theirs_bytes=$(stat -c %s "$folder/ffmpeg.mp4")
    if ((theirs_bytes * 100 > ours_bytes * 103)); then
        ffmpeg_at "$((rate * ours_bytes / theirs_bytes))" "$folder/ffmpeg-at-our-size.mp4" >/dev/null
        files+=(ffmpeg-at-our-size)
    fi
    asked_bytes=$(((rate + 192000) * seconds / 8))
    in_order="setpts=N/(30*TB)"
    for f in "${files[@]}"; do
        psnr=$(ffmpeg -nostdin -hide_banner -nostats -i "$folder/$f.mp4" -i "$clip" \
            -lavfi "[0:v]$in_order[a];[1:v]$in_order[b];[a][b]psnr" -f null - 2>&1 | grep -o 'average:[0-9.inf]*')
        sound=$(ffmpeg -nostdin -v error -i "$folder/$f.mp4" -map 0:a -f md5 -)
        bytes=$(stat -c %s "$folder/$f.mp4")
        off=$(awk "BEGIN { printf \"%+.1f\", 100 * ($bytes / $asked_bytes - 1) }")
        echo "$f: $bytes bytes ($off % against the $asked_bytes asked), $(pictures_in "$folder/$f.mp4") pictures," \
            "PSNR $psnr, sound $sound"
    done
fi
