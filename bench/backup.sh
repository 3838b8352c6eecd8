#!/usr/bin/env bash
# Backup and restore of a province of N candidates (1,000,000) beside their anchors, interleaved,
# P passes (5), medians and ratios:
#   file backup     `xcbm backup --to DIR` (online backup API, the snapshot checked beside the copy, the
#                   rows counted, synced and named)  beside  `sqlite3 CSBMK.mdb ".backup FILE"`
#   file restore    `xcbm restore FILE --yes` (the file checked as it is copied beside the database, the
#                   present file backed up, one rename)  beside  `sqlite3 CSBMK.mdb ".restore FILE"`
#   server backup   `xcbm backup --to DIR` on a county server holding the same rows (one repeatable-read
#                   transaction into a new file, indexes built, checked, counted, synced)  beside
#                   `pg_dump -Fc` of the same four tables
#   server restore  `xcbm restore FILE --yes --force` on the server (timed, without an anchor)
# The server is the one XCBM_PG_HOST and XCBM_PG_USER name (unix socket); without them a private
# cluster is started with tools/pgcluster.sh and stopped at the end. SERVER=0 leaves it out.
#   bench/backup.sh [BUILD_DIR] [N] [PASSES]      e.g. bench/backup.sh build 1000000 5
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
n=${2:-1000000}
passes=${3:-5}
server=${SERVER:-1}
work=$(mktemp -d)
own=
dbname="bench_backup_$$"
cleanup() {
    if [ -n "${XCBM_PG_HOST:-}" ] && [ "$server" = 1 ]; then
        psql -X -q -h "$XCBM_PG_HOST" -U "$XCBM_PG_USER" -d postgres \
            -c "DROP DATABASE IF EXISTS $dbname WITH (FORCE)" >/dev/null 2>&1 || true
    fi
    [ -n "$own" ] && pg_cluster_stop
    rm -rf "$work"
}
trap cleanup EXIT

schools=$(((n + 9999) / 5000))
home="$work/home"
"$build/bench/gen_province" --home "$home" --candidates "$n" --schools "$schools" >/dev/null
db="$home/data/CSBMK.mdb"
# The backups the restores take of what they replace go here, emptied each pass.
printf '[BACKUP]\nfolder=%s\n' "$work/before" >"$home/setup.ini"

ms() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

declare -a fb sb fr sr
for ((p = 0; p < passes; p++)); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    sync
    a=$(ms); "$build/xcbm" --home "$home" backup --to "$work/out" >/dev/null; b=$(ms)
    fb+=($(((b - a) / 1000000)))
    file=$(ls "$work/out"/CSBMK-*.mdb)
    sync
    a=$(ms); sqlite3 "$db" ".backup $work/anchor.mdb"; b=$(ms)
    sb+=($(((b - a) / 1000000)))
    rm -rf "$work/before"
    sync
    a=$(ms); "$build/xcbm" --home "$home" restore "$file" --yes >/dev/null; b=$(ms)
    fr+=($(((b - a) / 1000000)))
    sync
    a=$(ms); sqlite3 "$db" ".restore $work/anchor.mdb"; b=$(ms)
    sr+=($(((b - a) / 1000000)))
    rm -f "$work/anchor.mdb"
done
size=$(stat -c %s "$db")
echo "candidates: $n in $schools schools, CSBMK.mdb $((size / 1048576)) MiB, $passes passes, medians"
echo "file backup:    xcbm $(median "${fb[@]}") ms   sqlite3 .backup  $(median "${sb[@]}") ms   ratio $(ratio "$(median "${fb[@]}")" "$(median "${sb[@]}")")"
echo "file restore:   xcbm $(median "${fr[@]}") ms   sqlite3 .restore $(median "${sr[@]}") ms   ratio $(ratio "$(median "${fr[@]}")" "$(median "${sr[@]}")")"

[ "$server" = 1 ] || exit 0
if [ -z "${XCBM_PG_HOST:-}" ]; then
    # shellcheck source=../tools/pgcluster.sh
    source tools/pgcluster.sh
    pg_cluster_start
    own=1
fi
pg=(psql -X -q -v ON_ERROR_STOP=1 -h "$XCBM_PG_HOST" -U "$XCBM_PG_USER")
"${pg[@]}" -d postgres -c "CREATE DATABASE $dbname"
shome="$work/server"
mkdir -p "$shome"
printf '[DATABASE]\nengine=postgresql\nhost=%s\nuser=%s\ndbname=%s\n[BACKUP]\nfolder=%s\n' \
    "$XCBM_PG_HOST" "$XCBM_PG_USER" "$dbname" "$work/before" >"$shome/setup.ini"
# The same rows on the server: the program's restore of the file's backup.
"$build/xcbm" --home "$shome" restore "$file" --yes --force >/dev/null
"${pg[@]}" -d "$dbname" -c "VACUUM ANALYZE"
declare -a xb pb xr
for ((p = 0; p < passes; p++)); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    a=$(ms); "$build/xcbm" --home "$shome" backup --to "$work/out" >/dev/null; b=$(ms)
    xb+=($(((b - a) / 1000000)))
    sfile=$(ls "$work/out"/CSBMK-*.mdb)
    a=$(ms)
    pg_dump -h "$XCBM_PG_HOST" -U "$XCBM_PG_USER" -Fc -t '"学生表"' -t '"顺序号"' -t '"补考表"' -t '"成绩表"' \
        -f "$work/anchor.dump" "$dbname"
    b=$(ms)
    pb+=($(((b - a) / 1000000)))
    rm -f "$work/anchor.dump"
    if [ "$p" -lt 2 ]; then
        rm -rf "$work/before"
        a=$(ms); "$build/xcbm" --home "$shome" restore "$sfile" --yes --force >/dev/null; b=$(ms)
        xr+=($(((b - a) / 1000000)))
    fi
done
echo "server backup:  xcbm $(median "${xb[@]}") ms   pg_dump -Fc      $(median "${pb[@]}") ms   ratio $(ratio "$(median "${xb[@]}")" "$(median "${pb[@]}")")"
echo "server restore: xcbm $(median "${xr[@]}") ms (its own backup first, the record of changes written)"
