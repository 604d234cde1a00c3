# Sourced by the bench scripts; `compare` reads the caller's `orvo`, `before`, `runs` and `folder`. `use_folder` makes `folder` (the caller's) when it is empty, a
# temporary one removed at the end (keep=0); files made in a folder given are kept for the next
# run (keep=1).
use_folder() {
    keep=1
    if [ -z "$folder" ]; then
        folder=$(mktemp -d)
        keep=0
        trap 'rm -rf "$folder"' EXIT
    fi
    mkdir -p "$folder"
}

# `measure COMMAND...` runs the command `runs` times (the caller's
# variable) and prints "wall cpu MiB": the best wall time, the CPU time (user plus system) of that
# run and the largest resident set of all of them. A function `before_run`, when the caller
# defines one, runs before each run.
measure() {
    local best_wall="" best_cpu="" peak=0
    for _ in $(seq "$runs"); do
        if declare -F before_run >/dev/null; then before_run; fi
        local line
        line=$(/usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -n 1)
        read -r wall user sys kib <<<"$line"
        local cpu
        cpu=$(awk "BEGIN { print $user + $sys }")
        if [ -z "$best_wall" ] || awk "BEGIN { exit !($wall < $best_wall) }"; then
            best_wall=$wall
            best_cpu=$cpu
        fi
        ((kib > peak)) && peak=$kib
    done
    echo "$best_wall $best_cpu $((peak / 1024))"
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# `compare NAME COMMAND...` runs the command with each build in turn (the word ORVO stands for the
# build), `runs` times, and prints the median wall time and the peak resident set of each. A
# function `before_run`, when the caller defines one, runs before each run.
compare() {
    local name=$1
    shift
    local builds=("$orvo")
    [ -n "$before" ] && builds+=("$before")
    declare -A walls peaks
    for _ in $(seq "$runs"); do
        for build in "${builds[@]}"; do
            if declare -F before_run >/dev/null; then before_run; fi
            local command=("${@//ORVO/$build}")
            read -r wall kib < <(cd "$folder" && /usr/bin/time -f "%e %M" "${command[@]}" 2>&1 >/dev/null | tail -n 1)
            walls[$build]+="$wall "
            ((kib > ${peaks[$build]:-0})) && peaks[$build]=$kib
        done
    done
    local line="$name:"
    for build in "${builds[@]}"; do
        local label=this
        [ "$build" = "$before" ] && label=before
        line+=" $label $(tr ' ' '\n' <<<"${walls[$build]}" | grep . | median) s, $((peaks[$build] / 1024)) MiB;"
    done
    echo "$line load $(cut -d' ' -f1-3 /proc/loadavg)"
}
