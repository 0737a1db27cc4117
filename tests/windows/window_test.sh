#!/usr/bin/env bash
# What a person sees, under an X server: the progress window of a long start (found by its title, its
# bar advancing, closed when unpacking ends), closing it (the start ends as Ctrl+C ends it), the failure
# dialog of a launcher started without standard streams (its text, OK, the status unchanged), and no
# window at all where none is due: a fast start, a launcher without the settings, a failure whose
# streams are there. The windows are read by window_probe.exe; xdotool sees them as X windows.
# The test runs in a prefix of its own, cloned from the suite's, whose server draws on this test's
# Xvfb display.
#   window_test.sh WINE_PREFIX WINDOW_PROBE FIXTURES WORK_DIR
set -uo pipefail
source_prefix=$1 probe=$2 fixtures=$3 work=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../../scripts/wine-env.sh"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done

# A server left by an earlier run that was cut short still draws on that run's display, and a new
# prefix in the same place can reach it: stop it before the place is made anew.
[ -d "$work/prefix" ] && tarvos_wine_stop "$work/prefix"
rm -rf "$work"
mkdir -p "$work"
xvfb_pid=""
cleanup() {
  tarvos_wine_stop "$work/prefix"
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

# A display nobody else uses: Xvfb picks a free number and says which.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
tarvos_wine_clone "$source_prefix" "$work/prefix" || exit 1
tarvos_wine_env "$work/prefix"
export DISPLAY=":$(head -n 1 "$work/display")"
# The server and the session's first program start with the display, so that the session draws on it.
"$TARVOS_WINESERVER" -p </dev/null >/dev/null 2>&1
"$TARVOS_WINE" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# probe <case> <probe arguments...>: runs window_probe.exe from <case>'s directory, its report in
# $work/<case>.out. A probe that Wine could not start (scripts/wine-env.sh) is run once more.
probe() {
  local name=$1
  shift
  run() {
    (cd "$work/$name" && timeout 120 "$TARVOS_WINE" "$probe" "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err")
    status=$?
  }
  run "$@"
  if [ "$status" -ne 0 ] && tarvos_wine_start_failed "$work/$name.err"; then
    tarvos_wine_note_rerun "$source_prefix" "window_probe never started: $name"
    rm -rf "$work/$name/unpacked"
    run "$@"
  fi
  [ "$status" -eq 0 ] || fail "$name: window_probe ended with $status: $(cat "$work/$name.out" "$work/$name.err")"
}
# value <case> <key>: the value the probe reported for key.
value() { tr -d '\r' <"$work/$1.out" | sed -n "s/^$2=//p" | head -n 1; }
expect() { # expect <case> <key> <value>
  local got
  got=$(value "$1" "$2")
  [ "$got" = "$3" ] || fail "$1: $2 is '$got', not '$3'"
}
prepare() { # prepare <case> <launcher>
  mkdir -p "$work/$1"
  cp "$fixtures/$2.exe" "$work/$1/launcher.exe"
}
files_in() { find "$work/$1/unpacked" -type f 2>/dev/null | wc -l; }
title="Corvanta Halden"
many_files=8001  # the test child and tests/windows/CMakeLists.txt's many files

# The long start: the window appears, xdotool finds it by its title, its bar moves forwards only, and
# it is gone before the application ends (the test child sleeps a moment first).
prepare long window-many
TEST_CHILD_SLEEP_MS=700 probe long progress "$title" launcher.exe &
probe_pid=$!
found=""
for _ in $(seq 200); do
  found=$(xdotool search --name "^$title\$" 2>/dev/null | head -n 1)
  [ -n "$found" ] && break
  kill -0 "$probe_pid" 2>/dev/null || break
  sleep 0.05
done
wait "$probe_pid"
[ -n "$found" ] || fail "long: xdotool found no window titled '$title'; the display's windows:" \
  "$(xdotool search --name . getwindowname %@ 2>&1 | head -n 20)"
expect long window 1
expect long line "Unpacking $title…"
expect long bar 1
expect long range 10000
expect long backwards 0
expect long gone_while_running 1
expect long exit 0x0
first=$(value long first) last=$(value long last)
[ -n "$first" ] && [ -n "$last" ] && [ "$last" -gt "$first" ] || fail "long: the bar did not advance ($first to $last)"
[ "$(files_in long)" -eq "$many_files" ] || fail "long: $(files_in long) files unpacked, not $many_files"

# Closing the window: the status of Ctrl+C; what was written stays, and the next start completes it.
prepare closed window-many
probe closed close "$title" launcher.exe
expect closed window 1
expect closed exit 0xC000013A
written=$(files_in closed)
[ "$written" -gt 0 ] && [ "$written" -lt "$many_files" ] || fail "closed: $written files written before the close"
probe closed none "" launcher.exe
expect closed exit 0x0
[ "$(files_in closed)" -eq "$many_files" ] || fail "closed: the next start left $(files_in closed) files"

# The failure dialogs, on standard output (a damaged container) and on standard error (a file that
# can't be written, with its path): the stream's text, OK, status 2.
prepare dialog window-dialog
probe dialog dialog --no-streams "$title" launcher.exe
expect dialog window 1
expect dialog dialog_text "Error, couldn't find attached data header."
expect dialog ok_button 1
expect dialog exit 0x2
prepare dialog-path window-fast
mkdir -p "$work/dialog-path/unpacked"
printf 'a file, not a directory' >"$work/dialog-path/unpacked/d1"
probe dialog-path dialog --no-streams "$title" launcher.exe
path=$(realpath "$work/dialog-path")
expect dialog-path dialog_text "Error, failed to open 'Z:${path//\//\\}\\unpacked\\d1\\d2\\d3\\d4\\deep.txt' for writing."
expect dialog-path exit 0x2

# No window where none is due.
prepare fast window-fast
probe fast none "" launcher.exe
prepare without-settings window-many-off
probe without-settings none "" launcher.exe
prepare streams window-dialog
probe streams none "" launcher.exe
for name in fast without-settings streams; do expect $name windows_seen 0; done
expect fast exit 0x0
expect without-settings exit 0x0
[ "$(files_in without-settings)" -eq "$many_files" ] || fail "without-settings: $(files_in without-settings) files"
expect streams exit 0x2
tr -d '\r' <"$work/streams.out" | grep -qx "Error, couldn't find attached data header." ||
  fail "streams: the message is not on standard output: $(cat "$work/streams.out")"

[ "$failures" -eq 0 ] || exit 1
cleanup
trap - EXIT
rm -rf "$work"
echo "window checks passed"
