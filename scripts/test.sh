#!/usr/bin/env bash
# Sets up, builds and runs every test executable under 64-bit Wine, with a
# private Wine prefix inside the build folder and an Xvfb display for the tests
# that open real windows. Extra arguments go to ctest (e.g. -R foundation).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VKX_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"

WINEDEBUG=-all
source "$root/scripts/wine_env.sh"

# A display of our own for the window tests.
start_xvfb

cleanup() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" >/dev/null 2>&1 || true
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test: creating the Wine prefix"
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w || true
fi
# Keep one Wine server alive for the whole run instead of one per test, and
# start Wine's own services now, detached from the test runner's output pipes
# (ctest would otherwise wait for them to close).
/usr/lib/wine/wineserver -p || true  # one may already be running for this prefix
/usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
# No window manager runs on the test display: Wine must not leave top-level
# windows to one (it would wait two seconds for it whenever such a window is
# hidden, e.g. on every closed file dialog).
if ! grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
fi
# The library of prepared effects, and the prefix's library key naming it.
bash "$root/scripts/make_library.sh" "$build"
cd "$build"
# One program at a time: several of them drive real windows, the mouse and
# the keyboard of the one display and Wine server.
ctest --output-on-failure "$@"
