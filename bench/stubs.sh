#!/usr/bin/env bash
# `xcbm print-stubs --pdf` of N candidates with photos (168 × 240, JPEG 80, a different one each),
# interleaved with other builds of the program when given (before and after): median wall time,
# peak memory (maximum resident set), the PDF's size, P passes; then where the peak of this build
# lies (resident heap, mapped fonts, libraries), read from its /proc/PID/smaps at its largest.
#   bench/stubs.sh [BUILD_DIR] [N] [PASSES] [OTHER_XCBM...]   e.g. bench/stubs.sh build 10000 5 /tmp/old/xcbm
set -euo pipefail
build=${1:-build}
n=${2:-10000}
passes=${3:-5}
others=("${@:4}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$build/bench/bench_stubs" --candidates "$n" --fill "$work/home" >/dev/null
names=(xcbm)
declare -A bin
bin[xcbm]="$build/xcbm"
for i in "${!others[@]}"; do
    names+=("other$((i + 1))")
    bin[other$((i + 1))]="${others[$i]}"
done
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
# The largest resident set of this build, by kind of mapping, sampled every 10 ms.
"${bin[xcbm]}" --home "$work/home" print-stubs --pdf "$work/smaps.pdf" >/dev/null 2>&1 &
pid=$!
best=0
while kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^Rss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
    if [ -n "$rss" ] && [ "$rss" -gt "$best" ]; then
        best=$rss
        cp "/proc/$pid/smaps" "$work/smaps" 2>/dev/null || true
    fi
    sleep 0.01
done
wait "$pid" || true
[ -s "$work/smaps" ] && awk '
    /^[0-9a-f]+-[0-9a-f]+ / { k = $6 == "" ? "anonymous" : $6 ~ /\.so/ ? "libraries" : $6 ~ /fonts/ ? "fonts" : $6 }
    /^Rss:/ { kb[k] += $2 }
    END { for (k in kb) if (kb[k] >= 512) printf "  %-10s %6.1f MB\n", k, kb[k] / 1024 }' "$work/smaps" | sort -k2 -rn |
    sed "1i xcbm's peak (sampled $(awk -v b="$best" 'BEGIN {printf "%.1f", b / 1024}') MB) by mapping:"
