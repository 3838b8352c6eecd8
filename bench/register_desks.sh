#!/usr/bin/env bash
# Saves per second of `xcbm register` with DESKS desks at once, each saving EACH candidates one after
# another (one process per save, as a script at a desk runs it), into one class with a pool of
# DESKS*EACH numbers, on SQLite and, when XCBM_PG_HOST names a cluster (tools/pgcluster.sh start), on
# PostgreSQL. XCBM names another build's program (default build/xcbm). Usage:
#   [XCBM=PATH] bench/register_desks.sh [DESKS] [EACH]
set -euo pipefail
cd "$(dirname "$0")/.."
desks="${1:-8}" each="${2:-200}"
xcbm="${XCBM:-$PWD/build/xcbm}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
run() { # home
  "$xcbm" --home "$1" pool-add --county 3701 --school 0020 --class 1 --from 1 --to $((desks * each)) >/dev/null
  local start end
  start=$(date +%s.%N)
  for d in $(seq "$desks"); do
    (for i in $(seq "$each"); do
       "$xcbm" --home "$1" register --year 24 --county 3701 --school 0020 --class 1 --name "甲$d" >/dev/null
     done) &
  done
  wait
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
mkdir "$work/sqlite"
t=$(run "$work/sqlite")
printf 'sqlite      %d saves in %.2f s: %.0f saves/s\n' $((desks * each)) "$t" "$(echo "$desks * $each / $t" | bc -l)"
if [ -n "${XCBM_PG_HOST:-}" ]; then
  db="bench_$$"
  createdb -h "$XCBM_PG_HOST" -U "${XCBM_PG_USER:-$USER}" "$db"
  mkdir "$work/pg"
  printf '[DATABASE]\nengine=postgresql\nhost=%s\nuser=%s\ndbname=%s\n' "$XCBM_PG_HOST" "${XCBM_PG_USER:-$USER}" "$db" >"$work/pg/setup.ini"
  t=$(run "$work/pg")
  printf 'postgresql  %d saves in %.2f s: %.0f saves/s\n' $((desks * each)) "$t" "$(echo "$desks * $each / $t" | bc -l)"
  dups=$(psql -h "$XCBM_PG_HOST" -U "${XCBM_PG_USER:-$USER}" -Atc "select count(*) - count(distinct 学业水平测试号) from 学生表" "$db")
  echo "postgresql  TestNumbers given twice: $dups"
  dropdb -h "$XCBM_PG_HOST" -U "${XCBM_PG_USER:-$USER}" "$db"
fi
