#!/usr/bin/env bash
# with-wine-display.sh BUILD_DIR COMMAND...
# Runs COMMAND inside a virtual X display (1024 x 768) with the build's own
# 32-bit Wine prefix, then ends that prefix's Wine server.  On the way in it
# starts the Wine server with its streams closed: a server started by the
# first test would inherit ctest's output pipe and make ctest wait seconds
# after every test.
set -euo pipefail
build=$(cd "$1" && pwd)
shift

export WINEPREFIX="$build/wineprefix"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"

inner=$(cat <<'INNER'
set -euo pipefail
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i </dev/null >/dev/null 2>&1 || true
    # Without a window manager every hidden or destroyed top-level window
    # stalls for seconds unless Wine manages the windows itself.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1
    # A test process that dies of a fault ends at once, instead of being
    # held open by the crash dialog until ctest's timeout.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
    wineserver -w
fi
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
status=0
"$@" || status=$?
wineserver -k </dev/null >/dev/null 2>&1 || true
exit $status
INNER
)
# A display left over from an earlier run must not be reused.
wineserver -k </dev/null >/dev/null 2>&1 || true
exec xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$inner" bash "$@"
