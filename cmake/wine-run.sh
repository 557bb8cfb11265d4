#!/bin/sh
# Runs a Windows program under a private 32-bit Wine prefix.  The caller
# (scripts/with-wine-display.sh) chooses the prefix and starts the display.
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
exec wine "$@"
