#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, optimised with debug information): everything, or only
# the targets named (tools/run.sh builds the program alone, not the test suite).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j"${XCBM_JOBS:-$(nproc)}" "${targets[@]}"
