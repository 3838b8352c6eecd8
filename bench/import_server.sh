#!/usr/bin/env bash
# The Excel import of N generated rows (50,000) on a county server, whole commands beside psql's
# \copy of the same rows, interleaved, P passes (7), medians and the ratio:
#   import   `xcbm import students.xlsx` into an empty 学生表 of a database of the cluster
#   copy     psql's \copy of the CSV of what the import writes (序号 and the nine columns of the rows
#            it inserts) into an empty table made LIKE 学生表 INCLUDING ALL (the same checks,
#            indexes and identity)
# The server is the one XCBM_PG_HOST and XCBM_PG_USER name (unix socket); without them a private
# cluster is started with tools/pgcluster.sh and stopped at the end.
#   bench/import_server.sh [BUILD_DIR] [N] [PASSES]      e.g. bench/import_server.sh build 50000 7
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
n=${2:-50000}
passes=${3:-7}
work=$(mktemp -d)
own=
cleanup() {
    [ -n "$own" ] && pg_cluster_stop
    rm -rf "$work"
}
trap cleanup EXIT
if [ -z "${XCBM_PG_HOST:-}" ]; then
    # shellcheck source=../tools/pgcluster.sh
    source tools/pgcluster.sh
    pg_cluster_start
    own=1
fi
pg=(psql -X -q -v ON_ERROR_STOP=1 -h "$XCBM_PG_HOST" -U "$XCBM_PG_USER")
dbname="bench_import_$$"
"${pg[@]}" -d postgres -c "CREATE DATABASE $dbname"
trap '"${pg[@]}" -d postgres -c "DROP DATABASE IF EXISTS '"$dbname"' WITH (FORCE)" >/dev/null; cleanup' EXIT

"$build/bench/bench_import" --rows "$n" --passes 1 --keep "$work" >/dev/null
home="$work/home"
mkdir -p "$home"
cat >"$home/setup.ini" <<EOF
[DATABASE]
engine=postgresql
host=$XCBM_PG_HOST
user=$XCBM_PG_USER
dbname=$dbname
EOF
# The program makes its tables; the anchor's table copies them.
"$build/xcbm" --home "$home" import "$work/students.xlsx" >/dev/null
"${pg[@]}" -d "$dbname" -c "CREATE TABLE csv (LIKE 学生表 INCLUDING ALL)"
cols="序号, 学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 籍贯, 家庭住址, 联系电话, 中考成绩, 班级"

ms() { date +%s%N; }
declare -a t_import t_copy
for ((p = 0; p < passes; p++)); do
    "${pg[@]}" -d "$dbname" -c "TRUNCATE 学生表 RESTART IDENTITY; CHECKPOINT"
    a=$(ms)
    "$build/xcbm" --home "$home" import "$work/students.xlsx" >/dev/null
    b=$(ms)
    t_import+=($(((b - a) / 1000000)))
    "${pg[@]}" -d "$dbname" -c "TRUNCATE csv RESTART IDENTITY; CHECKPOINT"
    a=$(ms)
    "${pg[@]}" -d "$dbname" -c "\\copy csv ($cols) FROM '$work/students.csv' CSV HEADER"
    b=$(ms)
    t_copy+=($(((b - a) / 1000000)))
done
rows=$("${pg[@]}" -d "$dbname" -At -c "SELECT (SELECT count(*) FROM 学生表) || ' / ' || (SELECT count(*) FROM csv)")
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
mi=$(median "${t_import[@]}")
mc=$(median "${t_copy[@]}")
echo "$n sheet rows, rows written (import / copy): $rows; $passes passes, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "import: ${t_import[*]} ms, median $mi ms"
echo "copy:   ${t_copy[*]} ms, median $mc ms"
awk -v a="$mi" -v b="$mc" 'BEGIN { printf "ratio import / \\copy: %.2fx\n", a / b }'
