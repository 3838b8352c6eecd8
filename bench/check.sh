#!/usr/bin/env bash
# `xcbm check` (runs 1 to 6) beside the sqlite3 tool running the same six statements and the same
# name fixes, over generated provinces (100,000 and 1,000,000 candidates by default, 1 % of the
# names with a blank to fix), each pass on a fresh copy of the database, the two interleaved:
# median wall time, the ratio, peak memory. Then bench_check over the same data: each run alone,
# what runs 7 and 8 add, and the window's press against the verb; the last again over a province
# whose log has some 75,000 lines.
#   bench/check.sh [BUILD_DIR] [SIZES] [PASSES]      e.g. bench/check.sh build "100000 1000000" 5
set -euo pipefail
build=${1:-build}
sizes=${2:-100000 1000000}
passes=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The statements of runs 1 to 6 as the program sends them (keep in step with
# src/checking/ValidationRuns.cpp); the name fix as one statement, which is the cheaper form.
cat >"$work/anchor.sql" <<'EOF'
select 学业水平测试号 from 学生表 order by substr(学业水平测试号,1,10) asc,substr(学业水平测试号,-4) asc,rowid asc;
select rowid,学业水平测试号,身份证号 from 学生表 order by substr(学业水平测试号,1,10) asc,substr(学业水平测试号,-4) asc,rowid asc;
select substr(学业水平测试号,1,10)||substr(学业水平测试号,-4) as 测试副号,count(substr(学业水平测试号,1,10)||substr(学业水平测试号,-4)) as 测试副号个数 from 学生表 group by substr(学业水平测试号,1,10)||substr(学业水平测试号,-4) order by substr(学业水平测试号,1,10)||substr(学业水平测试号,-4) asc;
select rowid,学业水平测试号,姓名 from 学生表 order by substr(学业水平测试号,1,10)||substr(学业水平测试号,-4) asc,学业水平测试号 asc,rowid asc;
update 学生表 set 姓名=replace(replace(trim(姓名),' ',''),'　','') where instr(姓名,' ')>0 or instr(姓名,'　')>0;
select 学业水平测试号 from 学生表 order by substr(学业水平测试号,1,10)||substr(学业水平测试号,-4) asc,学业水平测试号 asc,rowid asc;
select 学业水平测试号 from 学生表 order by substr(学业水平测试号,1,10)||substr(学业水平测试号,-4) asc,学业水平测试号 asc,rowid asc;
EOF

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# timed LABEL COMMAND...: wall seconds and peak kB of one pass on a fresh copy, appended to files.
timed() {
    local label=$1
    shift
    rm -rf "$work/run"
    cp -r "$work/pristine" "$work/run"
    local t0 t1
    t0=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$work/rss" "$@" >"$work/out.$label" 2>/dev/null
    t1=$(date +%s%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", (b - a) / 1e9}' >>"$work/wall.$label"
    cat "$work/rss" >>"$work/peak.$label"
}

for n in $sizes; do
    schools=$(((n + 4999) / 5000))
    [ "$schools" -lt 100 ] && schools=100
    rm -rf "$work/pristine"
    "$build/bench/gen_province" --home "$work/pristine" --candidates "$n" --schools "$schools" --bad-names 1
    rm -f "$work"/wall.* "$work"/peak.*
    for _ in $(seq "$passes"); do
        timed sqlite3 sqlite3 "$work/run/data/CSBMK.mdb" <"$work/anchor.sql"
        timed xcbm "$build/xcbm" --home "$work/run" check
    done
    a=$(median <"$work/wall.sqlite3")
    x=$(median <"$work/wall.xcbm")
    echo "== $n candidates, $passes passes"
    echo "sqlite3 script   ${a} s  peak $(sort -n "$work/peak.sqlite3" | tail -1) kB"
    echo "xcbm check       ${x} s  peak $(sort -n "$work/peak.xcbm" | tail -1) kB" \
        "($(wc -l <"$work/out.xcbm") log lines, $(grep -c '姓名中的空格已删除' "$work/out.xcbm") names fixed)"
    echo "xcbm / sqlite3   $(awk -v x="$x" -v a="$a" 'BEGIN {printf "%.2f", x / a}')"
    "$build/bench/bench_check" --home "$work/pristine" --repeat "$passes" 2>/dev/null
done

rm -rf "$work/pristine"
"$build/bench/gen_province" --home "$work/pristine" --candidates 100000 --bad-names 75
echo "== 100000 candidates, 75 % of the names to fix"
"$build/bench/bench_check" --home "$work/pristine" --repeat "$passes" --window-only 2>/dev/null
