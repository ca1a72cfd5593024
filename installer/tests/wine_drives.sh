#!/usr/bin/env bash
# Gives the test Wine prefix the drives that the installer library's tests
# need, or puts them back: Z: (the whole file system) as a network drive and
# the user folders of C: that Wine links to the home folder as empty folders,
# so that a walk of the fixed drives stays in the prefix; E: as a CD labelled
# TRAVINE over a fixture folder; and on C: a folder whose symbolic links loop
# back above themselves (C:\vkx-loop\inner\up to its parent, ...\self to
# itself), which Wine shows as reparse points. Wine's mount manager reads the drives when it
# starts, so the Wine server is started again after a change. The test program
# gets unmanaged windows (no window manager to wait for when one closes).
# Usage: wine_drives.sh setup|cleanup <fixture folder>
set -euo pipefail
# A step that fails ends the script: say which, since the test shows only
# what the script prints.
trap 'echo "wine_drives.sh: line $LINENO failed (exit $?): $BASH_COMMAND" >&2' ERR
action=$1
disk=$2
: "${WINEPREFIX:?the tests set WINEPREFIX}"
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver
key='HKLM\Software\Wine\Drives'
x11='HKCU\Software\Wine\AppDefaults\installer_tests.exe\X11 Driver'
links="$disk.links"

restart() {
  "$server" -k >/dev/null 2>&1 || true
  "$server" -w >/dev/null 2>&1 || true
  "$server" -p >/dev/null 2>&1 || true
  "$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
  # The holder of the desktop that scripts/test.sh started went with the
  # server: start it again, and wait (a while at most) until it holds the
  # desktop, so that the first test does not meet the desktop on its way up.
  if [ -n "${VKX_HOLD_DESKTOP:-}" ]; then
    local ready="$disk.desktop-held"
    rm -f "$ready"
    "$wine" "$VKX_HOLD_DESKTOP" "Z:${ready//\//\\}" </dev/null >/dev/null 2>&1 &
    for _ in $(seq 300); do [ -f "$ready" ] && break; sleep 0.1; done
    rm -f "$ready"
  fi
}

case $action in
  setup)
    rm -rf "$disk"
    mkdir -p "$disk"
    printf 'TRAVINE\n' >"$disk/.windows-label"
    printf '%%PDF-1.4\n%% installation guide\n' >"$disk/Installation Guide.pdf"
    printf '%%PDF-1.4\n%% manual\n' >"$disk/Velko FX 4 Manual.pdf"
    "$wine" reg add "$key" /v z: /d network /f </dev/null >/dev/null 2>&1
    "$wine" reg add "$key" /v e: /d cdrom /f </dev/null >/dev/null 2>&1
    ln -sfn "$disk" "$WINEPREFIX/dosdevices/e:"
    "$wine" reg add "$x11" /v Managed /d N /f </dev/null >/dev/null 2>&1
    loop="$WINEPREFIX/drive_c/vkx-loop"
    rm -rf "$loop"
    mkdir -p "$loop/inner"
    ln -s .. "$loop/inner/up"
    ln -s . "$loop/inner/self"
    touch "$links"  # kept across an interrupted run: cleanup puts every link back
    while IFS= read -r -d '' link; do
      printf '%s\t%s\n' "$link" "$(readlink "$link")" >>"$links"
      rm "$link"
      mkdir "$link"
    done < <(find "$WINEPREFIX/drive_c/users" -type l -print0)
    restart
    echo "drives: E: is the installation disk, Z: a network drive"
    ;;
  cleanup)
    rm -f "$WINEPREFIX/dosdevices/e:"
    rm -rf "$WINEPREFIX/drive_c/vkx-loop"
    if [ -f "$links" ]; then
      while IFS=$'\t' read -r link target; do
        rmdir "$link" 2>/dev/null && ln -s "$target" "$link"
      done <"$links"
      rm -f "$links"
    fi
    # The keys setup made go whole: the test program's application
    # defaults, and the drives key once it holds no drive of anyone else's.
    "$wine" reg delete "${x11%\\*}" /f </dev/null >/dev/null 2>&1 || true
    "$wine" reg delete "$key" /v e: /f </dev/null >/dev/null 2>&1 || true
    "$wine" reg delete "$key" /v z: /f </dev/null >/dev/null 2>&1 || true
    if ! "$wine" reg query "$key" </dev/null 2>/dev/null | tr -d '\r' | grep -q 'REG_'; then
      "$wine" reg delete "$key" /f </dev/null >/dev/null 2>&1 || true
    fi
    restart
    echo "drives: put back"
    ;;
  *)
    echo "usage: $0 setup|cleanup <fixture folder>" >&2
    exit 2
    ;;
esac
