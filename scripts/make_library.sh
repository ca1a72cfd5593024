#!/usr/bin/env bash
# Writes the library of prepared effects into BUILD/library with the library
# tool (testsupport/tools/MakeLibrary.cpp) and points the library key of the
# Wine prefix in WINEPREFIX (the default value of
# HKEY_CLASSES_ROOT\Velko.Travine\DefaultMediaPath) at it.
#   scripts/make_library.sh BUILD
set -euo pipefail
build=$(cd "$1" && pwd)
folder="$build/library"
rm -rf "$folder"
# Wine's drive Z: is the root of the file system.
winfolder="Z:${folder//\//\\}"
timeout 300 /usr/lib/wine/wine64 "$build/testsupport/make_library.exe" "$winfolder" </dev/null
/usr/lib/wine/wine64 reg add 'HKCR\Velko.Travine\DefaultMediaPath' /ve /d "$winfolder" /f </dev/null >/dev/null
