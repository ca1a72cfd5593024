#!/bin/sh
# Runs a test program for one CTest entry (vkx_test_entries.py):
#   vkx_run_suite.sh <emulator> <program> <argument>...
# A test program's first line is GoogleTest's note of its filter, so a run
# that printed nothing at all never reached the program: the emulator failed
# to bring it up (seen once on a loaded two-core machine, after 0.04 s). Such
# a run is started once more, and says so. A program that printed anything is
# never run again, whatever its result; the entry's pass and fail expressions
# judge the output.
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
if [ ! -s "$log" ]; then
  echo "vkx-run-suite: the program printed nothing, so it never started; starting it once more"
  "$@" 2>&1
fi
