#!/usr/bin/env bash
# Installs what is missing, builds the program and its Debian package, and runs the whole test suite
# twice: the optimised build in build/, then a debug build under AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/.
# XCBM_JOBS limits the parallel jobs (default: every processor).
# --arch arm64 instead cross-builds the program and its package for arm64 into build-arm64/ and runs
# that build's whole suite (the package's install test too) under qemu-user, in the release
# configuration, against a throwaway amd64 PostgreSQL server on a unix socket.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${XCBM_JOBS:-$(nproc)}"
case "${1:-}" in
  "") ;;
  --arch)
    [ "${2:-}" = arm64 ] || { echo "$0: no cross build for '${2:-}' (arm64 only)" >&2; exit 2; }
    XCBM_JOBS="$jobs" tools/package.sh --arch arm64
    . tools/pgcluster.sh
    trap pg_cluster_stop EXIT
    pg_cluster_start
    # Left out under emulation: qemu-user ignores a program's address-space limit (it would bind the
    # emulator), so the Access helper's limit cannot be seen; and eight desks saving 1,600 candidates
    # start the program 1,600 times, about a second each under qemu, past the test's five minutes
    # (the locks it tests are SQLite's and the server's, the same code on both architectures).
    skip='AccessReader\.StartsTheHelperUnderTheMemoryLimit|(pg\.)?RegisterVerb\.EightDesksAtOnceNeverTakeOneNumberTwice'
    (cd build-arm64 && ctest --output-on-failure -j"$jobs" -E "^($skip)\$")
    exit 0
    ;;
  *) echo "usage: $0 [--arch arm64]" >&2; exit 2 ;;
esac
tools/deps.sh
# The package is built first (into build/, as tools/build.sh builds), so that its install test runs too.
XCBM_JOBS="$jobs" tools/package.sh
XCBM_JOBS="$jobs" tools/build.sh
# The server engine's tests run on a throwaway cluster of their own, removed however the run ends.
. tools/pgcluster.sh
trap pg_cluster_stop EXIT
pg_cluster_start
(cd build && ctest --output-on-failure -j"$jobs")

# Any finding fails: UBSan stops at the first, LeakSanitizer ignores only the third-party leaks
# listed in tools/lsan.supp. The options also reach the test listing that runs during the build.
sanitize="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 $sanitize" \
  -DCMAKE_C_FLAGS="-O1 $sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" \
  -DCMAKE_MODULE_LINKER_FLAGS="$sanitize" >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest --output-on-failure -j"$jobs")
