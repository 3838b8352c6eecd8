#!/usr/bin/env bash
# How long the main window takes to appear: `xcbm` (the window program, on an AppDir whose databases
# exist) beside an empty Qt Widgets main window (bench_empty_window), interleaved, N passes, both on
# an X server of their own (Xvfb) and ended at their first exposed window by the preloaded
# bench_shown_exit ("text": the same window with a Chinese title, menu and status line): median wall time in milliseconds, the ratio to the anchor, and how many shared
# libraries each had mapped when its window appeared.
#   bench/window_start.sh [BUILD_DIR] [PASSES] [OTHER_XCBM]      e.g. bench/window_start.sh build 50
# OTHER_XCBM, when given, is timed too (another build of the program, for a before and after).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
passes=${2:-50}
other=${3:-}
work=$(mktemp -d)
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")"
export QT_QPA_PLATFORM=xcb
home="$work/home"
mkdir -p "$home"
"$build/xcbm" --home "$home" compact >/dev/null # the empty databases, made once
preload="$build/bench/libbench_shown_exit.so"

declare -A cmds
names=(anchor text xcbm)
cmds[anchor]="$build/bench/bench_empty_window"
cmds[text]="$build/bench/bench_empty_window --text"
cmds[xcbm]="$build/xcbm --home $home"
if [ -n "$other" ]; then
    names+=(other)
    cmds[other]="$other --home $home"
fi

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
for _ in $(seq "$passes"); do
    for n in "${names[@]}"; do
        t0=$EPOCHREALTIME
        LD_PRELOAD="$preload" timeout 20 ${cmds[$n]} >/dev/null 2>&1 || true
        t1=$EPOCHREALTIME
        awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", (b - a) * 1000}' >>"$work/t.$n"
    done
done

libs() {
    LD_PRELOAD="$preload" XCBM_SHOWN_LIBS="$work/libs" timeout 20 $1 >/dev/null 2>&1 || true
    [ -f "$work/libs" ] && wc -l <"$work/libs" || echo "?"
    rm -f "$work/libs"
}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $passes passes"
a=$(median <"$work/t.anchor")
printf '%-8s %8s %8s %6s\n' run ms ratio libs
for n in "${names[@]}"; do
    m=$(median <"$work/t.$n")
    printf '%-8s %8.2f %8.2f %6s\n' "$n" "$m" "$(awk -v m="$m" -v a="$a" 'BEGIN {print m / a}')" "$(libs "${cmds[$n]}")"
done
