#!/usr/bin/env bash
# Whole commands beside their sqlite3 anchors over a generated province of N candidates (100,000 in
# 10 counties), interleaved, P passes, medians and ratios:
#   summary       `xcbm summary`
#   summary_part  sqlite3 running the schools statement of the summary as first written (one GROUP BY
#                 on the school code; it gives the counts only, not the first and last numbers)
#   summary_same  sqlite3 running the statements the summary runs, in one read: the counts per year
#                 and school, and each school's first and last numbers
#   export        `xcbm export` of a county
#   export_part   sqlite3 copying the county's rows as they are into an attached new file
#                 (CREATE TABLE … AS SELECT *: no export layout, no trimming, no width checks)
#   export_same   sqlite3 running the copy xcbm runs (the export layout, the texts trimmed) into a
#                 file; the program trims through two functions of its own connection (C), which give
#                 what the rule written here in SQL gives, and builds the same bytes in memory before
#                 one write and the sync
#   bench/summary_export.sh [BUILD_DIR] [N] [PASSES] [OTHER_BUILD_DIR]   e.g. bench/summary_export.sh build 100000 9
# OTHER_BUILD_DIR, when given, is another build of the program whose two verbs are timed too (a
# before and after).
# With XCBM_BENCH_PG=1 (XCBM_PG_HOST and XCBM_PG_USER set, e.g. by tools/pgcluster.sh), the same two
# verbs run on a database of that cluster filled with the same rows, beside psql running the
# summary's GROUP BY and a \copy of the county's rows out.
set -euo pipefail
build=${1:-build}
n=${2:-100000}
passes=${3:-9}
other=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A school holds at most 9,999 sequence numbers a year: larger provinces get more schools.
schools=$(( n / 2500 > 100 ? n / 2500 : 100 ))
"$build/bench/gen_province" --home "$work/home" --candidates "$n" --schools "$schools" >/dev/null
db="$work/home/data/CSBMK.mdb"
county=$(sqlite3 "$db" "select substr(学业水平测试号,3,4) from 学生表 limit 1")

# The statements xcbm runs, for sqlite3 (src/reports/Summary.cpp, src/exchange/RegistrationExport.cpp).
group="select substr(学业水平测试号,3,8) as dm,count(*) as renshu from 学生表 group by substr(学业水平测试号,3,8) order by substr(学业水平测试号,3,8) asc;"
# The summary's two statements (the keys and their counts; a school's ends) as one for sqlite3.
same="with keys as (select substr(学业水平测试号,1,10) as k, count(*) as n from 学生表 group by substr(学业水平测试号,1,10) order by substr(学业水平测试号,1,10) asc),
 schools as (select substr(k,3,8) as dm, min(k) as f, max(k) as l, sum(n) as n from keys where k is not null group by substr(k,3,8))
select dm, n, (select 学业水平测试号 from 学生表 where substr(学业水平测试号,1,10)=f order by substr(学业水平测试号,-4) asc,rowid asc limit 1),
 (select 学业水平测试号 from 学生表 where substr(学业水平测试号,1,10)=l order by substr(学业水平测试号,-4) desc,rowid desc limit 1) from schools;"
blanks="char($(seq -s, 1 32))"
trimmed() { echo "coalesce(CASE WHEN CAST($1 AS BLOB) < x'21' OR substr(CAST($1 AS BLOB), -1) < x'21' THEN trim($1, $blanks) ELSE $1 END, '')"; }
values=""
for c in 学业水平测试号 学业水平测试副号 姓名 身份证号 性别 籍贯 家庭住址 联系电话; do values="$values$(trimmed $c), "; done
values="${values}coalesce(中考成绩, ''), 班级, coalesce(备注, '')"
columns="学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 性别, 籍贯, 家庭住址, 联系电话, 中考成绩, 班级, 备注"
table=$(sqlite3 "$db" "select sql from sqlite_schema where name = '学生表'")
cat >"$work/export.sql" <<EOF
attach '$db' as m;
pragma journal_mode=memory;
pragma synchronous=off;
pragma ignore_check_constraints=on;
begin;
$table;
insert into main.学生表 ($columns) select $values from m.学生表 where substr(学业水平测试号,3,4) = '$county' and rowid > -9223372036854775808 and rowid <= 9223372036854775807 order by rowid;
commit;
EOF

summary() { "$build/xcbm" --home "$work/home" summary >/dev/null; }
summary_part() { sqlite3 "$db" "$group" >/dev/null; }
summary_same() { sqlite3 "$db" "$same" >/dev/null; }
export_() {
    rm -f "$work/out.mdb"
    "$build/xcbm" --home "$work/home" export --type 应届 --county "$county" --out "$work/out.mdb" >/dev/null
}
export_part() {
    rm -f "$work/anchor.db"
    sqlite3 "$db" "attach '$work/anchor.db' as o; create table o.学生表 as select * from 学生表 where substr(学业水平测试号,3,4)='$county';"
}
export_same() {
    rm -f "$work/same.db"
    sqlite3 "$work/same.db" <"$work/export.sql" >/dev/null
    sync "$work/same.db" # xcbm syncs the file once before it takes its name
}
names=(summary summary_part summary_same export_ export_part export_same)
pairs=("summary summary_part" "summary summary_same" "export_ export_part" "export_ export_same")
if [ -n "$other" ]; then
    other_summary() { "$other/xcbm" --home "$work/home" summary >/dev/null; }
    other_export() {
        rm -f "$work/other.mdb"
        "$other/xcbm" --home "$work/home" export --type 应届 --county "$county" --out "$work/other.mdb" >/dev/null
    }
    names+=(other_summary other_export)
    pairs+=("other_summary summary_part" "other_export export_part")
fi

if [ "${XCBM_BENCH_PG:-}" = 1 ]; then
    pgdb="bench_$$"
    psql=(psql -X -q -h "$XCBM_PG_HOST" -U "$XCBM_PG_USER")
    "${psql[@]}" -d postgres -c "create database $pgdb" >/dev/null
    trap '"${psql[@]}" -d postgres -c "drop database if exists $pgdb with (force)" >/dev/null; rm -rf "$work"' EXIT
    mkdir -p "$work/pg/data"
    printf '[DATABASE]\r\nengine=postgresql\r\nhost=%s\r\nuser=%s\r\ndbname=%s\r\n' "$XCBM_PG_HOST" "$XCBM_PG_USER" \
        "$pgdb" >"$work/pg/setup.ini"
    "$build/xcbm" --home "$work/pg" compact >/dev/null # the schema
    sqlite3 -csv "$db" "select 序号, $columns from 学生表" >"$work/rows.csv"
    "${psql[@]}" -d "$pgdb" -c "\\copy 学生表 (序号, $columns) from '$work/rows.csv' csv" >/dev/null
    "${psql[@]}" -d "$pgdb" -c "vacuum analyze" >/dev/null
    pg_summary() { "$build/xcbm" --home "$work/pg" summary >/dev/null; }
    pg_summary_part() { "${psql[@]}" -d "$pgdb" -c "$group" >/dev/null; }
    pg_export() {
        rm -f "$work/pgout.mdb"
        "$build/xcbm" --home "$work/pg" export --type 应届 --county "$county" --out "$work/pgout.mdb" >/dev/null
    }
    pg_export_part() {
        "${psql[@]}" -d "$pgdb" -c "\\copy (select * from 学生表 where substr(学业水平测试号,3,4) = '$county' order by 序号) to '$work/pgout.csv'" >/dev/null
    }
    names+=(pg_summary pg_summary_part pg_export pg_export_part)
    pairs+=("pg_summary pg_summary_part" "pg_export pg_export_part")
fi

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
for _ in $(seq "$passes"); do
    for k in "${names[@]}"; do
        t0=$EPOCHREALTIME
        $k
        t1=$EPOCHREALTIME
        awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f\n", b - a}' >>"$work/t.$k"
    done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $n candidates, county $county, $passes passes"
for pair in "${pairs[@]}"; do
    set -- $pair
    a=$(median <"$work/t.$1")
    b=$(median <"$work/t.$2")
    printf '%-12s %8.1f ms   %-14s %8.1f ms   ratio %5.2f\n' "${1%_}" "$(awk -v a="$a" 'BEGIN {print a * 1000}')" \
        "$2" "$(awk -v b="$b" 'BEGIN {print b * 1000}')" "$(awk -v a="$a" -v b="$b" 'BEGIN {print a / b}')"
done
