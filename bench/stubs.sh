#!/usr/bin/env bash
# `xcbm print-stubs --pdf` of N candidates with photos (168 × 240, JPEG 80, a different one each),
# interleaved with another build of the program when one is given (before and after): median wall
# time, peak memory, the PDF's size, P passes.
#   bench/stubs.sh [BUILD_DIR] [N] [PASSES] [OTHER_XCBM]     e.g. bench/stubs.sh build 10000 5 /tmp/old/xcbm
set -euo pipefail
build=${1:-build}
n=${2:-10000}
passes=${3:-5}
other=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$build/bench/bench_stubs" --candidates "$n" --fill "$work/home" >/dev/null
names=(xcbm)
declare -A bin
bin[xcbm]="$build/xcbm"
if [ -n "$other" ]; then
    names+=(other)
    bin[other]="$other"
fi
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
for _ in $(seq "$passes"); do
    for k in "${names[@]}"; do
        t0=$EPOCHREALTIME
        /usr/bin/time -f '%M' -o "$work/rss" "${bin[$k]}" --home "$work/home" print-stubs --pdf "$work/$k.pdf" >/dev/null
        t1=$EPOCHREALTIME
        awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", b - a}' >>"$work/t.$k"
        cat "$work/rss" >>"$work/m.$k"
    done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $n candidates, $passes passes"
for k in "${names[@]}"; do
    printf '%-6s %7.3f s  peak %7.1f MB  pdf %7.1f MB\n' "$k" "$(median <"$work/t.$k")" \
        "$(median <"$work/m.$k" | awk '{print $1 / 1024}')" "$(stat -c %s "$work/$k.pdf" | awk '{print $1 / 1048576}')"
done
