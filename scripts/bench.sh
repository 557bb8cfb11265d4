#!/usr/bin/env bash
# bench.sh [BENCH NUMBERS...]: builds, then runs the benchmark program under
# Wine in a virtual display.  With numbers (1 to 6) only those benchmarks
# run.  BUILD_DIR chooses the build folder, as for test.sh.  On Windows,
# run build/bin/relay_bench.exe itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" "$build"
bash "$root/scripts/with-wine-display.sh" "$build" \
    "$root/cmake/wine-run.sh" "$build/bin/relay_bench.exe" "$@"
