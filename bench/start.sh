#!/usr/bin/env bash
# How long a verb takes to start and end: `xcbm --help`, `summary`, `check` and `missing-photos` on
# an empty table, and `import --help` (a verb of the media library), each beside a program that starts Qt Core and
# ends (bench_empty_core), interleaved, N passes: median wall time in milliseconds, the ratio to
# the anchor, and how many shared libraries each maps.
#   bench/start.sh [BUILD_DIR] [PASSES] [OTHER_XCBM]      e.g. bench/start.sh build 200
# OTHER_XCBM, when given, is timed too (another build of the program, for a before and after).
set -euo pipefail
build=${1:-build}
passes=${2:-200}
other=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home"
"$build/xcbm" --home "$home" compact >/dev/null # the empty databases, made once

declare -A cmds
names=(anchor help summary check missing media)
cmds[anchor]="$build/bench/bench_empty_core"
cmds[help]="$build/xcbm --help"
cmds[summary]="$build/xcbm --home $home summary"
cmds[check]="$build/xcbm --home $home check"
cmds[missing]="$build/xcbm --home $home missing-photos --type 应届 --county 0101 --school 0101"
cmds[media]="$build/xcbm --home $home import --help"
if [ -n "$other" ]; then
    names+=(other-help other-summary other-check)
    cmds[other-help]="$other --help"
    cmds[other-summary]="$other --home $home summary"
    cmds[other-check]="$other --home $home check"
fi

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
for _ in $(seq "$passes"); do
    for n in "${names[@]}"; do
        t0=$EPOCHREALTIME
        ${cmds[$n]} >/dev/null 2>&1 || true
        t1=$EPOCHREALTIME
        awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", (b - a) * 1000}' >>"$work/t.$n"
    done
done

libs() { # shared libraries mapped at the end of a run of the command
    local maps="$work/maps"
    LD_PRELOAD="$build/tests/support/libxcbm_maps_dump.so" XCBM_MAPS_OUT="$maps" $1 >/dev/null 2>&1 || true
    [ -f "$maps" ] && grep -o '/[^ ]*\.so[.0-9]*$' "$maps" | sort -u | wc -l || echo "?"
    rm -f "$maps"
}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $passes passes"
a=$(median <"$work/t.anchor")
printf '%-16s %8s %8s %6s\n' run ms ratio libs
for n in "${names[@]}"; do
    m=$(median <"$work/t.$n")
    printf '%-16s %8.2f %8.2f %6s\n' "$n" "$m" "$(awk -v m="$m" -v a="$a" 'BEGIN {print m / a}')" "$(libs "${cmds[$n]}")"
done
