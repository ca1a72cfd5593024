#!/usr/bin/env bash
# Sets up the machine, then configures (once) and builds incrementally into
# build/ (64-bit, run and tested under Wine) and build/win32/ (the 32-bit forms
# of the deliverables, compiled, linked and checked, never run).
#   scripts/build.sh            everything, both forms
#   scripts/build.sh TARGET...  only these targets of the 64-bit build
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VKX_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release
fi
if (($#)); then
  cmake --build "$build" -j "$(nproc)" --target "$@"
  exit 0
fi
cmake --build "$build" -j "$(nproc)"
if [ ! -f "$build/win32/build.ninja" ]; then
  cmake -S "$root" -B "$build/win32" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build/win32" -j "$(nproc)"
