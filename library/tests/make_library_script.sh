#!/usr/bin/env bash
# The library script (scripts/make_library.sh) writes the library only when
# what it is written from changed since the last writing: the tool, the
# script, the descriptions' names or contents; or when the library is not as
# the last writing left it. It sets the prefix's library key only when the
# prefix's registry does not hold it.
#   make_library_script.sh SOURCE_ROOT
# A copy of the script runs over a root of its own (two descriptions) and a
# build folder whose tool is a file of a few bytes, with a stand-in for Wine
# that writes down every call and, asked to run the tool, writes a library
# of one file (or fails, when told to).
set -euo pipefail
source_root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
build="$work/build"
mkdir -p "$root/scripts" "$root/library/effects" "$build/library_tool" "$work/prefix"
cp "$source_root/scripts/make_library.sh" "$root/scripts/"
printf 'category "Wipes"\n' > "$root/library/effects/a.effects"
printf 'category "Blurs"\n' > "$root/library/effects/b.effects"
printf 'the tool' > "$build/library_tool/make_library.exe"

export LOG="$work/calls"
cat > "$work/wine" <<'EOF'
#!/usr/bin/env bash
if [ "$1" = reg ]; then echo "key" >> "$LOG"; exit 0; fi
echo "tool" >> "$LOG"
[ -n "${FAIL:-}" ] && exit 1
folder=${2#Z:}
folder=${folder//\\//}
mkdir -p "$folder/Wipes"
echo "an effect" > "$folder/Wipes/Effect.vkx"
EOF
chmod +x "$work/wine"
export VKX_WINE="$work/wine" WINEPREFIX="$work/prefix"

failures=0
# Runs the script and checks the calls of Wine it made, in order.
expect() {
  local what=$1 want=$2 got
  : > "$LOG"
  bash "$root/scripts/make_library.sh" "$build" > /dev/null || true
  got=$(tr '\n' ' ' < "$LOG" | sed 's/ $//')
  if [ "$got" = "$want" ]; then
    echo "ok: $what"
  else
    echo "FAILED: $what: Wine was asked for \"$got\", not \"$want\""
    failures=$((failures + 1))
  fi
}

expect "the first start writes the library and sets the key" "tool key"
[ -f "$build/library/Wipes/Effect.vkx" ] || { echo "FAILED: no library"; failures=$((failures + 1)); }
# The prefix's registry as Wine keeps it, the key set.
value="Z:${build//\//\\\\}\\\\library"
printf '[Software\\\\Classes\\\\Velko.Travine\\\\DefaultMediaPath] 1\n#time=1\n@="%s"\n' "$value" \
  > "$work/prefix/system.reg"
expect "nothing changed: nothing written, the key left as it is" ""
touch "$root/library/effects/a.effects" "$build/library_tool/make_library.exe"
expect "files touched, not changed" ""
printf 'category "Wipes"\n# a note\n' > "$root/library/effects/a.effects"
expect "a description changed" "tool"
expect "and then nothing" ""
printf 'category "Keys"\n' > "$root/library/effects/c.effects"
expect "a description added" "tool"
mv "$root/library/effects/c.effects" "$root/library/effects/d.effects"
expect "a description renamed" "tool"
printf 'the tool, built again' > "$build/library_tool/make_library.exe"
expect "the tool changed" "tool"
rm "$build/library/Wipes/Effect.vkx"
expect "the library damaged" "tool"
echo "# another line" >> "$root/scripts/make_library.sh"
expect "the script changed" "tool"
rm -rf "$build/library"
expect "the library gone" "tool"
printf 'category "Mattes"\n' > "$root/library/effects/b.effects"
export FAIL=1
expect "a writing that fails" "tool"
unset FAIL
expect "is done again at the next start" "tool"
expect "and then not" ""
printf '[Software\\\\Classes\\\\Velko.Travine\\\\DefaultMediaPath] 1\n@="Z:\\\\elsewhere"\n' > "$work/prefix/system.reg"
expect "a key naming another folder is set again" "key"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
