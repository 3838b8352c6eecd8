#!/usr/bin/env bash
# How long the main window takes to appear: `xcbm` (the window program, on an AppDir whose databases
# exist) beside an empty Qt Widgets main window (bench_empty_window), interleaved, N passes, both on
# an X server of their own (Xvfb) and ended at their first exposed window by the preloaded
# tests/support/ShownExit.cpp ("text": the same window with a Chinese title, menu and status line):
# median wall time and processor time in milliseconds, their ratios to the anchor's, and how many
# shared libraries each had mapped when its window appeared.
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
preload="$build/tests/support/libxcbm_shown_exit.so"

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
# Wall time, and the processor time the run took (user and system), which a loaded machine
# disturbs less.
TIMEFORMAT='%R %U %S'
for _ in $(seq "$passes"); do
    for n in "${names[@]}"; do
        { time LD_PRELOAD="$preload" timeout 20 ${cmds[$n]} >/dev/null 2>&1; } 2>"$work/time" || true
        awk '{printf "%.3f\n", $1 * 1000}' "$work/time" >>"$work/t.$n"
        awk '{printf "%.3f\n", ($2 + $3) * 1000}' "$work/time" >>"$work/c.$n"
    done
done

libs() {
    LD_PRELOAD="$preload" XCBM_SHOWN_LIBS="$work/libs" timeout 20 $1 >/dev/null 2>&1 || true
    [ -f "$work/libs" ] && wc -l <"$work/libs" || echo "?"
    rm -f "$work/libs"
}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $passes passes"
a=$(median <"$work/t.anchor")
ca=$(median <"$work/c.anchor")
printf '%-8s %8s %8s %8s %8s %6s\n' run wall-ms ratio cpu-ms ratio libs
for n in "${names[@]}"; do
    m=$(median <"$work/t.$n")
    c=$(median <"$work/c.$n")
    printf '%-8s %8.2f %8.2f %8.2f %8.2f %6s\n' "$n" "$m" "$(awk -v m="$m" -v a="$a" 'BEGIN {print m / a}')" \
        "$c" "$(awk -v m="$c" -v a="$ca" 'BEGIN {print m / a}')" "$(libs "${cmds[$n]}")"
done
