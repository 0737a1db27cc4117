#!/usr/bin/env bash
# Makes the user guide's pictures (GUIDE.md, "What a person sees"): the progress window of a long
# start and the failure dialog, each at 96 and at 192 DPI (docs/images/*-1x.png, *-2x.png). Wine
# draws them on an Xvfb display, in a desktop of its own so that it draws the title bars too (no
# window manager runs); each DPI gets a prefix of its own, cloned from the test prefix, with Wine's
# LogPixels set.
#   scripts/screenshots.sh            (after scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/windows
out=$root/docs/images
. "$root/scripts/wine-env.sh"
for tool in Xvfb import convert; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing: run scripts/setup.sh" >&2; exit 1; }
done
# ImageMagick's own, whatever else is called convert on PATH.
convert=/usr/bin/convert
probe=$build/tests/windows/window_probe.exe
fixtures=$build/tests/windows/fixtures
{ [ -f "$probe" ] && [ -f "$fixtures/window-many.exe" ]; } || { echo "screenshots: build first (scripts/build.sh)" >&2; exit 1; }
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  for dpi in 96 192; do tarvos_wine_stop "$build/screenshot-prefix-$dpi"; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
tarvos_wine_ready "$build/wine-prefix"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
display=":$(head -n 1 "$work/display")"
mkdir -p "$out"
# The path under Wine's drive Z:, which is the Unix root.
winepath_of() {
  local path
  path=$(realpath -m -- "$1")
  echo "Z:${path//\//\\}"
}

# shoot <name> <probe arguments...>: runs the probe with --shot and crops the screen to the window.
shoot() {
  local name=$1 mode=$2
  shift 2
  local shot=$work/$name
  rm -f "$shot".*
  (cd "$work/app" && "$TARVOS_WINE" "$probe" "$mode" "$@" </dev/null >"$shot.out" 2>&1) &
  local pid=$!
  for _ in $(seq 400); do [ -f "$shot.rect" ] && break; sleep 0.05; done
  [ -f "$shot.rect" ] || { echo "screenshots: no window for $name: $(cat "$shot.out")" >&2; exit 1; }
  read -r left top right bottom < <(tr -d '\r' <"$shot.rect")
  import -display "$display" -window root -crop "$((right - left))x$((bottom - top))+$left+$top" "$work/$name.png"
  touch "$shot.done"
  wait "$pid" || true
  # Fewest bytes for a picture of flat colours.
  "$convert" "$work/$name.png" +repage -strip -define png:compression-level=9 "$out/$name.png"
}

for dpi in 96 192; do
  prefix=$build/screenshot-prefix-$dpi
  tarvos_wine_clone "$build/wine-prefix" "$prefix"
  # Title bar buttons are glyphs of Marlett; this Wine finds it only in the prefix's own font folder.
  cp /usr/share/wine/fonts/marlett.ttf "$prefix/drive_c/windows/Fonts/"
  tarvos_wine_env "$prefix"
  export DISPLAY=$display
  size=800x500
  [ "$dpi" = 192 ] && size=1600x1000
  # The DPI where Wine 8 reads it, and a desktop of its own that fills the display.
  cat >"$work/settings.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Control Panel\\Desktop]
"LogPixels"=dword:$(printf '%08x' "$dpi")

[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]
"Default"="$size"
REG
  cat >"$work/machine.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts]
"LogPixels"=dword:$(printf '%08x' "$dpi")
REG
  "$TARVOS_WINESERVER" -p </dev/null >/dev/null 2>&1
  "$TARVOS_WINE" regedit /S "$(winepath_of "$work/settings.reg")" </dev/null >/dev/null 2>&1 || true
  "$TARVOS_WINE" regedit /S "$(winepath_of "$work/machine.reg")" </dev/null >/dev/null 2>&1 || true
  # The settings take effect in a new session.
  "$TARVOS_WINESERVER" -k </dev/null >/dev/null 2>&1 || true
  "$TARVOS_WINESERVER" -w </dev/null >/dev/null 2>&1 || true
  "$TARVOS_WINESERVER" -p </dev/null >/dev/null 2>&1
  "$TARVOS_WINE" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1
  scale=$((dpi / 96))x
  rm -rf "$work/app" && mkdir -p "$work/app"
  cp "$fixtures/window-many.exe" "$work/app/launcher.exe"
  shoot "progress-window-$scale" progress --shot "$(winepath_of "$work/progress-window-$scale")" "Corvanta Halden" launcher.exe
  rm -rf "$work/app" && mkdir -p "$work/app"
  cp "$fixtures/window-dialog.exe" "$work/app/launcher.exe"
  shoot "failure-dialog-$scale" dialog --no-streams --shot "$(winepath_of "$work/failure-dialog-$scale")" "Corvanta Halden" launcher.exe
  tarvos_wine_stop "$prefix"
done
ls -l "$out"
