#!/usr/bin/env bash
# All six validation runs over a province of 100,000 candidates, 1 % of them with a name to fix,
# through `xcbm check`, on a fresh copy of the generated database each pass; prints the wall time
# and the peak memory of each pass, then the per-run figures of bench_check.
#   bench/check.sh [BUILD_DIR] [CANDIDATES] [PASSES]
set -euo pipefail
build=${1:-build}
candidates=${2:-100000}
passes=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/gen_province" --home "$work/pristine" --candidates "$candidates" --bad-names 1
for i in $(seq "$passes"); do
    rm -rf "$work/run"
    cp -r "$work/pristine" "$work/run"
    /usr/bin/time -v "$build/xcbm" --home "$work/run" check >"$work/log.txt" 2>"$work/time.txt"
    wall=$(grep 'Elapsed (wall clock)' "$work/time.txt" | awk '{print $NF}')
    rss=$(grep 'Maximum resident set size' "$work/time.txt" | awk '{print $NF}')
    echo "pass $i: xcbm check ${wall} s wall, peak ${rss} kB, $(wc -l <"$work/log.txt") log lines," \
        "$(grep -c '姓名中的空格已删除' "$work/log.txt") names fixed"
done
"$build/bench/bench_check" --home "$work/pristine" --repeat "$passes"
