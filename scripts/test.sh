#!/usr/bin/env bash
# test.sh: sets up a fresh Debian 12 machine if needed, builds, and runs the
# whole test suite under Wine in a virtual display, ending with ctest's
# summary.  Extra arguments go to ctest (for example -R Sink).
#
# Twice as many tests run at a time as the machine has cores, at most 8
# (TEST_JOBS=N chooses): they wait on the one Wine server and the display
# as much as they compute, and past about 8 at once the server makes every
# test slower (measured: 15 cores 74 s at 6, 86 s at 15; 2 cores 135 s at
# 2, 108 s at 4).  The tests that share the desktop or must run alone keep
# to that by their properties (tests/CMakeLists.txt).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
cores=$(nproc)
jobs=$((cores * 2 < 8 ? cores * 2 : 8))
jobs="${TEST_JOBS:-$jobs}"
bash "$root/scripts/build.sh" "$build"
bash "$root/scripts/with-wine-display.sh" "$build" \
    ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@"
