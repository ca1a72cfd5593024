#!/usr/bin/env bash
# Writes the library of prepared effects into BUILD/library with the library
# tool (library/MakeLibrary.cpp) from the descriptions in library/effects,
# and points the library key of the Wine prefix in WINEPREFIX (the default
# value of HKEY_CLASSES_ROOT\Velko.Travine\DefaultMediaPath) at it.
#   scripts/make_library.sh BUILD
# The library is written again only when what it is written from changed
# since the last writing: the tool (whose code draws the sample pictures),
# this script, or the descriptions (their names or contents); or when the
# library itself is not as that writing left it. BUILD/library.stamp keeps
# the hashes of both, written once the library is whole.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
folder="$build/library"
stamp="$build/library.stamp"
tool="$build/library_tool/make_library.exe"
descriptions=("$root"/library/effects/*.effects)
# The Wine that runs the tool and sets the key (a test puts a stand-in here).
wine=${VKX_WINE:-/usr/lib/wine/wine64}

# Wine's drive Z: is the root of the file system.
winpath() { local p="Z:$1"; echo "${p//\//\\}"; }
hash_of() { sha256sum | cut -d' ' -f1; }
# The tool, this script and the descriptions, each file's hash and name.
inputs() { sha256sum "$tool" "$root/scripts/make_library.sh" "${descriptions[@]}" | hash_of; }
# Every file of the library, its name and size.
written() { (cd "$folder" && find . -type f -printf '%p %s\n' | LC_ALL=C sort) | hash_of; }

wanted="$(inputs)"
if [ -d "$folder" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted $(written)" ]; then
  echo "make_library: the library is up to date"
else
  rm -f "$stamp"
  rm -rf "$folder"
  paths=()
  for f in "${descriptions[@]}"; do paths+=("$(winpath "$f")"); done
  timeout 300 "$wine" "$tool" "$(winpath "$folder")" "${paths[@]}" </dev/null
  echo "$wanted $(written)" > "$stamp"
fi

# The key, unless the prefix's registry holds it with this value already
# (the Wine server writes the registry out a few seconds after the last
# program of the prefix ends; until then the key is set again).
value=$(winpath "$folder")
if ! grep -qxF "@=\"${value//\\/\\\\}\"" <(grep -A2 -F '[Software\\Classes\\Velko.Travine\\DefaultMediaPath]' \
     "$WINEPREFIX/system.reg" 2>/dev/null); then
  "$wine" reg add 'HKCR\Velko.Travine\DefaultMediaPath' /ve /d "$value" /f </dev/null >/dev/null
fi
