#!/usr/bin/env bash
# A script's imports (`orvo run` of `import_clip` and of `import_files`) of a 10-minute and a
# 2-hour stereo FLAC, of a 5.1 FLAC of 10 and 60 minutes (refused), and a script that builds a
# 50-track project of 4-minute sources, beside `orvo import` of the same file and, when a second
# orvo is given, the build before, in alternating runs: the median wall time and the largest
# resident set of each. With kinds=1, the same for every kind of file that imports instead: WAV
# (16-bit, 24-bit, float, 8-bit, ADPCM and one a pipe wrote, whose header gives no length), FLAC,
# MP3, MP2, Ogg Vorbis, Ogg FLAC, WebM and Matroska, mono and stereo at 44.1, 48 and 96 kHz, of
# each length in `minutes` (default "10 60"). Usage: script_import.sh <orvo> [orvo-before]
# [folder] (runs=N, default 3; a folder given keeps the files for the next run). The load average
# is printed with the figures.
set -euo pipefail
orvo=$(realpath "$1")
before=${2:+$(realpath "$2")}
folder=${3:-}
runs=${runs:-3}
kinds=${kinds:-0}
minutes=${minutes:-10 60}
source "$(dirname "$0")/time_runs.sh"
use_folder

before_run() { rm -rf "$folder/p.orvo"; }

# `imports NAME FILE` compares the three ways of importing the file.
imports() {
    local name=$1 file=$2
    echo "let t = add_track(\"T\"); import_clip(t, \"$file\", 0.0); save_project(\"p.orvo\");" >"$folder/clip.rhai"
    echo "import_files([\"$file\"]); save_project(\"p.orvo\");" >"$folder/files.rhai"
    compare "$name, orvo import" sh -c "ORVO new p.orvo && ORVO import p.orvo '$file'"
    compare "$name, import_clip" ORVO run clip.rhai
    compare "$name, import_files" ORVO run files.rhai
}

# `tone FILE SECONDS RATE CHANNELS SOX-OPTIONS...` writes a file of one sine a channel.
tone() {
    local file=$1 seconds=$2 rate=$3 channels=$4
    shift 4
    local sines=(sine 220 sine 331 sine 440 sine 60 sine 550 sine 660)
    [ -f "$file" ] || sox -n -r "$rate" -c "$channels" "$@" "$file" synth "$seconds" "${sines[@]:0:$((2 * channels))}" gain -3
}

# `encoded FILE SOURCE FFMPEG-OPTIONS...` encodes the source into the file.
encoded() {
    local file=$1 source=$2
    shift 2
    [ -f "$file" ] || ffmpeg -nostdin -v error -i "$source" "$@" "$file"
}

if [ "$kinds" = 1 ]; then
    for length in $minutes; do
        seconds=$((length * 60))
        at="$folder/k$length"
        tone "$at-wav16-44k-stereo.wav" "$seconds" 44100 2 -b 16
        tone "$at-wav24-48k-mono.wav" "$seconds" 48000 1 -b 24
        tone "$at-flac16-44k-mono.flac" "$seconds" 44100 1 -b 16
        tone "$at-flac24-96k-stereo.flac" "$seconds" 96000 2 -b 24
        [ -f "$at-pipe16-48k-stereo.wav" ] ||
            sox -n -r 48000 -c 2 -b 16 -t wav - synth "$seconds" sine 220 sine 331 gain -3 2>/dev/null | cat >"$at-pipe16-48k-stereo.wav"
        source="$at-wav16-44k-stereo.wav"
        encoded "$at-wavu8-44k-stereo.wav" "$source" -c:a pcm_u8
        encoded "$at-adpcm-44k-stereo.wav" "$source" -c:a adpcm_ms
        encoded "$at-mp3-44k-stereo.mp3" "$source" -c:a libmp3lame -b:a 192k
        encoded "$at-mp2-44k-stereo.mp2" "$source" -c:a mp2 -b:a 256k
        encoded "$at-vorbis-44k-stereo.ogg" "$source" -c:a libvorbis -q:a 5
        encoded "$at-oggflac-44k-stereo.oga" "$source" -c:a flac
        encoded "$at-pcm24-44k-stereo.mka" "$source" -c:a pcm_s24le
        source="$at-wav24-48k-mono.wav"
        encoded "$at-mp3-48k-mono.mp3" "$source" -c:a libmp3lame -b:a 128k
        encoded "$at-vorbis-48k-mono.ogg" "$source" -c:a libvorbis -q:a 4
        encoded "$at-vorbis-48k-mono.webm" "$source" -c:a libvorbis -q:a 4
        source="$at-flac24-96k-stereo.flac"
        encoded "$at-flac24-96k-stereo.mka" "$source" -c:a flac -sample_fmt s32
        # A 96 kHz float stereo file passes the import's 1 GiB limit beyond 23 minutes.
        ((length <= 20)) && tone "$at-float-96k-stereo.wav" "$seconds" 96000 2 -b 32 -e floating-point
        for file in "$at"-*; do
            imports "$length min, ${file#"$at-"}" "$file"
        done
    done
    exit 0
fi

for seconds in 600 7200; do
    file="$folder/tones-$seconds.flac"
    [ -f "$file" ] || sox -n -r 48000 -c 2 -b 16 "$file" synth "$seconds" sine 220 sine 331 remix - -
    imports "$((seconds / 60)) min" "$file"
done

# A 5.1 file is refused, from its first audio, without reading the rest of it.
for seconds in 600 3600; do
    file="$folder/surround-$seconds.flac"
    tone "$file" "$seconds" 48000 6 -b 16
    imports "$((seconds / 60)) min 5.1 (refused)" "$file"
done

# Fifty different 4-minute stereo sources, one track each.
list=""
for n in $(seq 50); do
    file="$folder/source-$n.flac"
    [ -f "$file" ] || sox -n -r 48000 -c 2 -b 16 "$file" synth 240 sine $((100 + 7 * n)) sine $((300 + 11 * n)) remix - - gain -6
    list+="\"$file\","
done
echo "let r = import_files([${list%,}]); if r.failed.len() > 0 { throw r.failed; } save_project(\"p.orvo\");" >"$folder/fifty.rhai"
compare "50 tracks of 4 min, import_files" ORVO run fifty.rhai
