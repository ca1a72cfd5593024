#!/usr/bin/env bash
# The run script (scripts/run.sh) exits 0 saying that the browser was closed
# only when the program said so (the line it writes when the user closed its
# browser) and ended with 1, the stand-alone set-up's answer; a program that
# ended with 1 after an error box (without that line), or with another code,
# is an error: exit 1, saying so.
#   run_script.sh SOURCE_ROOT
# A copy of the script runs over a root of its own whose build, environment
# and library scripts are stand-ins, with a stand-in for Wine that writes
# what it is told to and exits with the code it is told to.
set -euo pipefail
source_root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
mkdir -p "$root/scripts" "$work/build/program"
cp "$source_root/scripts/run.sh" "$root/scripts/"
printf '' > "$root/scripts/build.sh"
printf '' > "$root/scripts/make_library.sh"
printf 'start_xvfb() { :; }\nprepare_prefix() { :; }\n' > "$root/scripts/wine_env.sh"
cat > "$work/wine" <<'END'
#!/usr/bin/env bash
[ "$1" = "${EXPECTED_PROGRAM}" ] || { echo "wine asked for $1" >&2; exit 97; }
printf '%b' "$SAYS"
exit "$CODE"
END
chmod +x "$work/wine"
export VKX_WINE="$work/wine" VKX_BUILD_DIR="$work/build" DISPLAY=:99 EXPECTED_PROGRAM="$work/build/program/Travine.exe"
closed='Velko Travine: the browser was closed\n'

failures=0
# Runs the script with the program saying `says` and ending with `code`;
# checks the script's exit code and that its output holds `shown`.
expect() {
  local what=$1 says=$2 code=$3 want=$4 shown=$5 got out
  set +e
  out=$(SAYS="$says" CODE="$code" bash "$root/scripts/run.sh" 2>&1)
  got=$?
  set -e
  if [ "$got" = "$want" ] && grep -qF "$shown" <<<"$out"; then
    echo "ok: $what"
  else
    echo "FAILED: $what: the script exited $got (wanted $want) and said \"$out\" (wanted \"$shown\" in it)"
    failures=$((failures + 1))
  fi
}

expect "closed by the user" "$closed" 1 0 "run: the browser was closed"
expect "an error box, then exit code 1" "" 1 1 "ended with an error"
expect "the program's other lines are shown" "a line of its own\n$closed" 1 0 "a line of its own"
expect "an exit code of 0" "" 0 1 "ended with an error (exit code 0)"
expect "a thrown code inside the browser (-1)" "$closed" 255 1 "ended with an error (exit code 255)"
expect "the line as part of another" "not quite: ${closed}" 1 1 "ended with an error"
if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "the run script tells a close from an error"
