#!/usr/bin/env bash
# Sets up, builds, prepares the program's Wine prefix (build/wineprefix, not
# the tests') as the tests prepare theirs (scripts/wine_env.sh: its windows
# drawn by Wine itself, Wine's fonts), writes the library of
# prepared effects, points the prefix's library key at it and starts
# Travine.exe on its own (the browser as its own host) under 64-bit Wine: on
# the user's display when DISPLAY is set, else on an Xvfb display of its own
# (then it runs unseen until the browser is closed or the process is killed).
# Exits 0 when the user closed the browser with OK, Cancel or its close box:
# the program then ends with exit code 1, the stand-alone set-up's answer,
# and says on its standard output "Velko Travine: the browser was closed".
# Else 1, saying that the program ended with an error and what its exit code
# was: after an error box (the library folder missing, say) its code is 1
# too, but it has not said that line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VKX_BUILD_DIR:-$root/build}
# The Wine that runs the program (a test puts a stand-in here).
wine=${VKX_WINE:-/usr/lib/wine/wine64}
# Only what it starts: the program and the library tool.
bash "$root/scripts/build.sh" Travine make_library

wine_prefix=wineprefix
source "$root/scripts/wine_env.sh"

xvfb_pid=
if [ -z "${DISPLAY:-}" ]; then
  start_xvfb
  echo "run: no display; the browser runs on Xvfb display $DISPLAY"
fi
# The program's standard output goes to a file, read once it has ended (a
# pipe would stay open as long as a Wine process that took it over lives).
output=$(mktemp)
cleanup() {
  rm -f "$output"
  if [ -n "$xvfb_pid" ]; then
    /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
    kill "$xvfb_pid" >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

prepare_prefix
bash "$root/scripts/make_library.sh" "$build"
closed_line="Velko Travine: the browser was closed"
set +e
"$wine" "$build/program/Travine.exe" >"$output"
code=$?
set -e
# Whatever else the program wrote, as it wrote it.
grep -vxF "$closed_line" "$output" || true
if [ "$code" -eq 1 ] && grep -qxF "$closed_line" "$output"; then
  echo "run: the browser was closed"
  exit 0
fi
if [ "$code" -eq 1 ]; then
  echo "run: Travine.exe ended with an error (exit code 1) without its browser being closed" >&2
else
  echo "run: Travine.exe ended with an error (exit code $code)" >&2
fi
exit 1
