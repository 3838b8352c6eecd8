#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and AddressSanitizer into build-fuzz/ and seeds
# their corpora from the test fixtures. Usage: bench/fuzz/build.sh [RUNS]
#   then: build-fuzz/bench/fuzz_xls  build-fuzz/corpus/xls  -runs=1000000
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$root/build-fuzz"
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DXCBM_LIBFUZZER=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build "$out" -j8 --target fuzz_xls fuzz_xlsx fuzz_dbf
for t in xls xlsx dbf; do mkdir -p "$out/corpus/$t"; done
cp "$root"/tests/data/excel/*.xls "$out/corpus/xls/"
cp "$root"/tests/data/excel/*.xlsx "$out/corpus/xlsx/"
# Seeds of the cases the readers were mended for (hostile parts, FoxPro tables, stale formulas).
for t in xls xlsx; do
  if [ -d "$root/bench/fuzz/seeds/$t" ]; then cp "$root/bench/fuzz/seeds/$t"/* "$out/corpus/$t/"; fi
done
# The dBase target takes one byte for the .cpg choice before the table.
for f in "$root"/tests/data/dbase/*.dbf; do
  { printf '\001'; cat "$f"; } >"$out/corpus/dbf/$(basename "$f")"
done
if [ -d "$root/bench/fuzz/seeds/dbf" ]; then cp "$root/bench/fuzz/seeds/dbf"/* "$out/corpus/dbf/"; fi
