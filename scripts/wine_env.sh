# Sourced by test.sh and run.sh: a private Wine prefix inside the build
# folder ($build must be set), its set-up, and a way to start an Xvfb display
# of our own. Each script has a prefix of its own, and so a Wine server of
# its own: run.sh the program's, build/wineprefix; test.sh the tests',
# build/testprefix (it sets wine_prefix=testprefix before sourcing this).
# Every Wine command of theirs, wineserver -k included, reaches only the
# server of the prefix in WINEPREFIX: a test run never touches the program
# the user has open, nor the program's prefix.
export WINEPREFIX="$build/${wine_prefix:-wineprefix}"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml="

# Starts Xvfb on a free display number it picks itself; sets DISPLAY and
# xvfb_pid.
start_xvfb() {
  local displayfile
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$displayfile")"
  rm -f "$displayfile"
}

# Makes the prefix when there is none and gives it what the program's
# windows need, whichever script runs first (quick when it is all there):
# - Managed = N: no window manager runs on our displays, so Wine must not
#   leave top-level windows to one (they would have no title bar, and every
#   hidden one would cost two seconds);
# - Wine's own fonts in the prefix's Fonts folder: this Wine looks for them
#   in a folder that does not exist, so without them the caption buttons'
#   glyph font (Marlett) falls back to letters and MS Sans Serif and Tahoma
#   to whatever the system has.
prepare_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating the Wine prefix"
    /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w || true
  fi
  if ! grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
  fi
  local fonts="$WINEPREFIX/drive_c/windows/Fonts" font
  mkdir -p "$fonts"
  for font in /usr/share/wine/fonts/*.ttf /usr/share/wine/fonts/*.fon; do
    [ -f "$font" ] && [ ! -f "$fonts/${font##*/}" ] && cp "$font" "$fonts/"
  done
  return 0
}
