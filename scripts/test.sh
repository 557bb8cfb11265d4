#!/usr/bin/env bash
# test.sh: sets up a fresh Debian 12 machine if needed, builds, and runs the
# whole test suite under Wine in a virtual display, ending with ctest's
# summary.  Extra arguments go to ctest (for example -R Sink).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" "$build"
bash "$root/scripts/with-wine-display.sh" "$build" \
    ctest --test-dir "$build" --output-on-failure -j2 "$@"
