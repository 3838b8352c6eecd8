#!/usr/bin/env bash
# Builds and runs the Access fuzz targets with clang's libFuzzer.
#   bench/fuzz/fuzz_access.sh [RUNS] [OUT_DIR]
# fuzz_access_frames: the program's decoding of the helper's stream (must never crash);
# fuzz_mdb_dump: the helper's reading over libmdb, seeded with the Access fixtures.
set -euo pipefail
runs=${1:-1000000}
out=${2:-build/fuzz}
src=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out/corpus-frames" "$out/corpus-mdb"
qt=$(pkg-config --cflags --libs Qt6Core)
clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -I"$src/src" \
    "$src/bench/fuzz/fuzz_access_frames.cpp" "$src/src/formats/AccessFrames.cpp" "$src/src/formats/OlePackage.cpp" \
    $qt -o "$out/fuzz_access_frames"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined $(pkg-config --cflags libmdb) \
    "$src/bench/fuzz/fuzz_mdb_dump.cpp" "$src/src/formats/mdb/MdbDump.cpp" $(pkg-config --libs libmdb) \
    -o "$out/fuzz_mdb_dump"
# Seeds: real helper output, and the fixture files.
"$src/build/xcbm-mdb" rows "$src/tests/data/access/registration_jet4.mdb" 学生表 1000000 >"$out/corpus-frames/reg" || true
cp "$src/tests/data/access/photo_medium_olepackage.bin" "$out/corpus-frames/pkg"
cp "$src/tests/data/access/registration_jet4.mdb" "$src/tests/data/access/scores_jet4.mdb" "$out/corpus-mdb/"
# A column of a type the library does not know (Date/Time Extended) in the student table's definition.
cp "$src/tests/data/access/students_jet4_v2000.mdb" "$out/corpus-mdb/new-type.mdb"
printf '\x14' | dd of="$out/corpus-mdb/new-type.mdb" bs=1 seek=$((24 * 4096 + 63 + 6 * 25)) conv=notrunc status=none
"$out/fuzz_access_frames" -artifact_prefix="$out/" -runs="$runs" -max_len=65536 "$out/corpus-frames"
"$out/fuzz_mdb_dump" -artifact_prefix="$out/" -runs="$runs" -max_len=200000 -rss_limit_mb=2048 -timeout=10 "$out/corpus-mdb" || true
