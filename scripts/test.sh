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

prepare_prefix
# Keep one Wine server alive for the whole run instead of one per test, and
# start Wine's own services now, detached from the test runner's output pipes
# (ctest would otherwise wait for them to close).
/usr/lib/wine/wineserver -p || true  # one may already be running for this prefix
/usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
# The library of prepared effects, and the prefix's library key naming it.
bash "$root/scripts/make_library.sh" "$build"
cd "$build"
# One program at a time: several of them drive real windows, the mouse and
# the keyboard of the one display and Wine server.
ctest --output-on-failure "$@"
