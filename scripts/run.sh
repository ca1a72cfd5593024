#!/usr/bin/env bash
# Sets up, builds, prepares the program's Wine prefix (build/wineprefix, not
# the tests') as the tests prepare theirs (scripts/wine_env.sh: its windows
# drawn by Wine itself, Wine's fonts), writes the library of
# prepared effects, points the prefix's library key at it and starts
# Travine.exe on its own (the browser as its own host) under 64-bit Wine: on
# the user's display when DISPLAY is set, else on an Xvfb display of its own
# (then it runs unseen until the browser is closed or the process is killed).
# Exits 0 when the browser is closed with OK, Cancel or its close box (the
# program's own exit code is then 1, a stand-alone set-up's answer); else 1,
# saying what the program's exit code was.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VKX_BUILD_DIR:-$root/build}
# Only what it starts: the program and the library tool.
bash "$root/scripts/build.sh" Travine make_library

wine_prefix=wineprefix
source "$root/scripts/wine_env.sh"

xvfb_pid=
if [ -z "${DISPLAY:-}" ]; then
  start_xvfb
  echo "run: no display; the browser runs on Xvfb display $DISPLAY"
fi
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
    kill "$xvfb_pid" >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

prepare_prefix
bash "$root/scripts/make_library.sh" "$build"
set +e
/usr/lib/wine/wine64 "$build/program/Travine.exe"
code=$?
set -e
if [ "$code" -eq 1 ]; then
  echo "run: the browser was closed"
  exit 0
fi
echo "run: Travine.exe ended with exit code $code, not as after a close of its browser (1)" >&2
exit 1
