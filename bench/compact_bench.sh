#!/usr/bin/env bash
# Compaction of a province's MainDatabase through `xcbm compact`, side by side with the sqlite3
# tool's own VACUUM of the same file. Usage: bench/compact_bench.sh [BUILD_DIR] [CANDIDATES]
set -euo pipefail
build=${1:-build}
n=${2:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/gen_province" --home "$work/a" --candidates "$n" >/dev/null
# Rows deleted, so that compaction has work to do.
sqlite3 "$work/a/data/CSBMK.mdb" "delete from 学生表 where 序号 % 10 = 0"
cp -r "$work/a" "$work/b"
before=$(stat -c %s "$work/a/data/CSBMK.mdb")
ms() { date +%s%N; }
runs=5
x=0; s=0
for i in $(seq $runs); do
  cp "$work/b/data/CSBMK.mdb" "$work/a/data/CSBMK.mdb"; cp "$work/b/data/CSBMK.mdb" "$work/s.mdb"
  t0=$(ms); "$build/xcbm" --home "$work/a" compact >/dev/null; t1=$(ms)
  # xcbm also compacts dmb.mdb: do the same with sqlite3.
  cp "$work/b/data/dmb.mdb" "$work/d.mdb"
  t2=$(ms); sqlite3 "$work/s.mdb" "PRAGMA synchronous=FULL; VACUUM"; sqlite3 "$work/d.mdb" "VACUUM"; t3=$(ms)
  x=$((x + t1 - t0)); s=$((s + t3 - t2))
done
after=$(stat -c %s "$work/a/data/CSBMK.mdb")
echo "candidates: $n (10% deleted), file $before -> $after bytes"
echo "xcbm compact (both databases, incl. process start): $((x / runs / 1000000)) ms mean of $runs"
echo "sqlite3 VACUUM (both databases):                   $((s / runs / 1000000)) ms mean of $runs"
awk -v x=$x -v s=$s 'BEGIN { printf "ratio: %.2f\n", x / s }'
