#!/usr/bin/env bash
# Writes the library of prepared effects into BUILD/library with the library
# tool (library/MakeLibrary.cpp) from the descriptions in library/effects,
# and points the library key of the Wine prefix in WINEPREFIX (the default
# value of HKEY_CLASSES_ROOT\Velko.Travine\DefaultMediaPath) at it.
#   scripts/make_library.sh BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
folder="$build/library"
rm -rf "$folder"
# Wine's drive Z: is the root of the file system.
winpath() { local p="Z:$1"; echo "${p//\//\\}"; }
descriptions=()
for f in "$root"/library/effects/*.effects; do descriptions+=("$(winpath "$f")"); done
timeout 300 /usr/lib/wine/wine64 "$build/library_tool/make_library.exe" "$(winpath "$folder")" "${descriptions[@]}" </dev/null
/usr/lib/wine/wine64 reg add 'HKCR\Velko.Travine\DefaultMediaPath' /ve /d "$(winpath "$folder")" /f </dev/null >/dev/null
