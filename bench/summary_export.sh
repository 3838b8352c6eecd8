#!/usr/bin/env bash
# Whole commands beside their sqlite3 anchors over a generated province of N candidates (100,000 in
# 10 counties): `xcbm summary` beside the sqlite3 tool running its GROUP BY, and `xcbm export` of a
# county beside the sqlite3 tool copying the county's rows into an attached new file; interleaved,
# P passes, medians and ratios.
#   bench/summary_export.sh [BUILD_DIR] [N] [PASSES]      e.g. bench/summary_export.sh build 100000 9
set -euo pipefail
build=${1:-build}
n=${2:-100000}
passes=${3:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/gen_province" --home "$work/home" --candidates "$n" >/dev/null 2>&1
db="$work/home/data/CSBMK.mdb"
county=$(sqlite3 "$db" "select substr(学业水平测试号,3,4) from 学生表 limit 1")
group="select substr(学业水平测试号,3,8) as dm,count(*) as renshu from 学生表 group by substr(学业水平测试号,3,8) order by substr(学业水平测试号,3,8) asc;"
summary() { "$build/xcbm" --home "$work/home" summary >/dev/null; }
summary_anchor() { sqlite3 "$db" "$group" >/dev/null; }
export_() {
    rm -f "$work/out.mdb"
    "$build/xcbm" --home "$work/home" export --type 应届 --county "$county" --out "$work/out.mdb" >/dev/null
}
export_anchor() {
    rm -f "$work/anchor.db"
    sqlite3 "$db" "attach '$work/anchor.db' as o; create table o.学生表 as select * from 学生表 where substr(学业水平测试号,3,4)='$county';"
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
for _ in $(seq "$passes"); do
    for k in summary summary_anchor export_ export_anchor; do
        t0=$EPOCHREALTIME
        $k
        t1=$EPOCHREALTIME
        awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f\n", b - a}' >>"$work/t.$k"
    done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $n candidates, county $county, $passes passes"
for pair in "summary summary_anchor" "export_ export_anchor"; do
    set -- $pair
    a=$(median <"$work/t.$1")
    b=$(median <"$work/t.$2")
    printf '%-8s %8.1f ms   sqlite3 %8.1f ms   ratio %5.2f\n' "${1%_}" "$(awk -v a="$a" 'BEGIN {print a * 1000}')" \
        "$(awk -v b="$b" 'BEGIN {print b * 1000}')" "$(awk -v a="$a" -v b="$b" 'BEGIN {print a / b}')"
done
