#!/usr/bin/env bash
# `xcbm check` (runs 1 to 6) on the county server beside `psql` running the same six statements and
# the same name fixes, over a generated province (100,000 candidates by default, 1 % of the names
# with a blank to fix), on a local cluster reached by its unix socket. Each pass works on a fresh
# copy of the database (createdb -T), the two interleaved: median wall time and the ratio.
#   bench/check_pg.sh [BUILD_DIR] [SIZES] [PASSES]      e.g. bench/check_pg.sh build "100000" 7
# Uses the cluster of XCBM_PG_HOST / XCBM_PG_USER when set, else starts one (tools/pgcluster.sh).
set -euo pipefail
build=${1:-build}
sizes=${2:-100000}
passes=${3:-7}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
chmod 755 "$work"
own_cluster=0
if [ -z "${XCBM_PG_HOST:-}" ]; then
    # shellcheck source=../tools/pgcluster.sh
    source "$here/tools/pgcluster.sh"
    pg_cluster_start
    own_cluster=1
fi
cleanup() {
    rm -rf "$work"
    [ "$own_cluster" = 1 ] && pg_cluster_stop
    return 0
}
trap cleanup EXIT
user=${XCBM_PG_USER:-$USER}
psql_() { PGOPTIONS="-c client_min_messages=warning" psql -X -q -h "$XCBM_PG_HOST" -U "$user" "$@"; }

# The statements of runs 1 to 6 as the program sends them to the server (keep in step with
# src/checking/ValidationRuns.cpp and the dialect of src/store/Engine.cpp: the rows without a
# TestNumber, then the others; NULL placed as SQLite places it, the key left plain); the name fix
# as one statement, which is the cheaper form.
cat >"$work/anchor.sql" <<'EOF'
select 学业水平测试号 from 学生表 where 学业水平测试号 is null order by 序号 asc;
select 学业水平测试号 from 学生表 where 学业水平测试号 is not null order by substr(学业水平测试号,1,10) asc NULLS FIRST,right(学业水平测试号,4) asc NULLS FIRST,序号 asc;
select 序号,学业水平测试号,身份证号 from 学生表 where 学业水平测试号 is null order by 序号 asc;
select 序号,学业水平测试号,身份证号 from 学生表 where 学业水平测试号 is not null order by substr(学业水平测试号,1,10) asc NULLS FIRST,right(学业水平测试号,4) asc NULLS FIRST,序号 asc;
select substr(学业水平测试号,1,10)||right(学业水平测试号,4) as 测试副号,count(substr(学业水平测试号,1,10)||right(学业水平测试号,4)) as 测试副号个数 from 学生表 group by substr(学业水平测试号,1,10)||right(学业水平测试号,4) order by substr(学业水平测试号,1,10)||right(学业水平测试号,4) asc NULLS FIRST;
select 序号,学业水平测试号,姓名 from 学生表 where 学业水平测试号 is null order by 序号 asc;
select 序号,学业水平测试号,姓名 from 学生表 where 学业水平测试号 is not null order by substr(学业水平测试号,1,10)||right(学业水平测试号,4) asc NULLS FIRST,学业水平测试号 asc NULLS FIRST,序号 asc;
update 学生表 set 姓名=replace(replace(trim(姓名),' ',''),'　','') where strpos(姓名,' ')>0 or strpos(姓名,'　')>0;
select 学业水平测试号 from 学生表 where 学业水平测试号 is null order by 序号 asc;
select 学业水平测试号 from 学生表 where 学业水平测试号 is not null order by substr(学业水平测试号,1,10)||right(学业水平测试号,4) asc NULLS FIRST,学业水平测试号 asc NULLS FIRST,序号 asc;
select 学业水平测试号 from 学生表 where 学业水平测试号 is null order by 序号 asc;
select 学业水平测试号 from 学生表 where 学业水平测试号 is not null order by substr(学业水平测试号,1,10)||right(学业水平测试号,4) asc NULLS FIRST,学业水平测试号 asc NULLS FIRST,序号 asc;
EOF

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# timed LABEL COMMAND...: wall seconds of one pass on a fresh copy of the database.
timed() {
    local label=$1
    shift
    psql_ -d postgres -c "drop database if exists run with (force)" -c "create database run template pristine"
    local t0 t1
    t0=$(date +%s%N)
    "$@" >"$work/out.$label" 2>"$work/err.$label"
    t1=$(date +%s%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", (b - a) / 1e9}' >>"$work/wall.$label"
}

cols="序号,学业水平测试号,学业水平测试副号,姓名,身份证号,性别,籍贯,家庭住址,联系电话,中考成绩,班级,备注"
for n in $sizes; do
    schools=$(((n + 4999) / 5000))
    [ "$schools" -lt 100 ] && schools=100
    rm -rf "$work/sq" "$work/pg"
    "$build/bench/gen_province" --home "$work/sq" --candidates "$n" --schools "$schools" --bad-names 1
    # The same rows in a database made by the program itself (its tables, checks and indexes).
    psql_ -d postgres -c "drop database if exists run with (force)" -c "drop database if exists pristine" \
        -c "create database pristine"
    mkdir -p "$work/pg"
    printf '[DATABASE]\nengine=postgresql\nhost=%s\nuser=%s\ndbname=pristine\n' "$XCBM_PG_HOST" "$user" \
        >"$work/pg/setup.ini"
    "$build/xcbm" --home "$work/pg" check --runs 1 >/dev/null
    sqlite3 -csv "$work/sq/data/CSBMK.mdb" "select $cols from 学生表" >"$work/rows.csv"
    psql_ -d pristine -c "\\copy 学生表 ($cols) from '$work/rows.csv' with (format csv)" \
        -c "select setval(pg_get_serial_sequence('学生表','序号'), (select max(序号) from 学生表))" \
        -c "vacuum analyze 学生表" >/dev/null
    sed -i 's/^dbname=pristine$/dbname=run/' "$work/pg/setup.ini"
    rm -f "$work"/wall.*
    for _ in $(seq "$passes"); do
        timed psql psql_ -d run -A -t -f "$work/anchor.sql"
        timed xcbm "$build/xcbm" --home "$work/pg" check
    done
    if [ -s "$work/err.xcbm" ]; then
        cat "$work/err.xcbm" >&2
        exit 1
    fi
    a=$(median <"$work/wall.psql")
    x=$(median <"$work/wall.xcbm")
    echo "== $n candidates on the county server (unix socket), $passes passes"
    echo "psql script      ${a} s"
    echo "xcbm check       ${x} s  ($(wc -l <"$work/out.xcbm") log lines," \
        "$(grep -c '姓名中的空格已删除' "$work/out.xcbm") names fixed)"
    echo "xcbm / psql      $(awk -v x="$x" -v a="$a" 'BEGIN {printf "%.2f", x / a}')"
done
