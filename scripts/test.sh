#!/usr/bin/env bash
# Sets up, builds and runs every test executable under 64-bit Wine, with the
# tests' own Wine prefix inside the build folder (build/testprefix, never the
# prefix of the program that scripts/run.sh starts) and an Xvfb display for
# the tests that open real windows. Extra arguments go to ctest (e.g. -R
# foundation).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VKX_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"

WINEDEBUG=-all
wine_prefix=testprefix
source "$root/scripts/wine_env.sh"

# A display of our own for the window tests.
start_xvfb

# At the end the Wine server of the tests' prefix (WINEPREFIX) stops, with
# whatever the tests left in it; a program the user runs in another prefix
# has a server of its own and goes on.
cleanup() {
  WINEPREFIX="$WINEPREFIX" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" >/dev/null 2>&1 || true
}
trap cleanup EXIT

prepare_prefix
# Keep one Wine server alive for the whole run instead of one per test, and
# start Wine's own services now, detached from the test runner's output pipes
# (ctest would otherwise wait for them to close).
/usr/lib/wine/wineserver -p || true  # one may already be running for this prefix
/usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
# Wine's desktop process is started by the first program that needs the
# desktop and ends a while after the last one has gone: one started by a test
# would keep that test's output open to the end of the run, and it would come
# and go between tests. A holder started now needs the desktop for the whole
# run (testsupport/tools/HoldDesktop.cpp; the drives fixture starts it again
# with the Wine server).
export VKX_HOLD_DESKTOP="$build/testsupport/hold_desktop.exe"
hold_desktop() {
  local ready="$build/desktop.held"
  rm -f "$ready"
  /usr/lib/wine/wine64 "$VKX_HOLD_DESKTOP" "Z:${ready//\//\\}" </dev/null >/dev/null 2>&1 &
  for _ in $(seq 300); do [ -f "$ready" ] && break; sleep 0.1; done
}
hold_desktop
# The library of prepared effects, and the prefix's library key naming it.
bash "$root/scripts/make_library.sh" "$build"
cd "$build"
# One entry per suite (cmake/vkx.cmake, vkx_test_entries), several at a time:
# the suites that drive real windows, the mouse and the keyboard of the one
# display, or the prefix's shared registry keys, hold the lock "desktop" and
# run one at a time. The entries labelled "drives" (the installer library's
# tests, whose fixture gives the prefix other drives and starts the Wine
# server again) run after all the others, one at a time. Every entry runs,
# whatever failed before it.
jobs=$(( $(nproc) + 2 ))
status=0
ctest --output-on-failure -j "$jobs" -LE drives "$@" || status=$?
ctest --output-on-failure -L drives "$@" || status=$?
exit "$status"
