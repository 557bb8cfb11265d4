#!/usr/bin/env bash
# demo.sh: sets up a fresh Debian 12 machine if needed, builds, and plays a
# short generated tone through the relay with the command-line player's
# commands (the demo player runs them), under Wine in a virtual display,
# then decodes it again through the relay's extended read.  It prints the
# player's lines and the whole log (Input, Core, Output and Export
# records); the WAV file its output wrote, the decoded one and PNG
# pictures of the log window and its find box are left in the build's
# demo-output folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" "$build"
rm -rf "$build/demo-output"
bash "$root/scripts/with-wine-display.sh" "$build" \
    "$root/cmake/wine-run.sh" "$build/bin/demo_player.exe"
echo
echo "Left in $build/demo-output:"
ls -l "$build/demo-output"
