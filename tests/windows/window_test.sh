#!/usr/bin/env bash
# What a person sees, under an X server: the progress window of a long start (found by its title, its
# bar advancing, closed when unpacking ends), closing it (the start ends as Ctrl+C ends it), the failure
# dialog of a launcher started without standard streams (its text, OK, the status unchanged; owned by
# the progress window when the failure comes while the window is up), and no window at all where none
# is due: a fast start, a launcher without the settings, a failure whose streams are there. The windows are read by window_probe.exe; xdotool sees them as X windows.
# The test runs in a prefix of its own, on a display of its own (support/window_session.sh).
#   window_test.sh WINE_PREFIX WINDOW_PROBE FIXTURES WARM_APP WORK_DIR
# WARM_APP is the application of the launchers window-warm*: the complete directory of a warm start.
set -uo pipefail
source_prefix=$1 probe=$2 fixtures=$3 warm_app=$4 work=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/support/window_session.sh"
probe() { run_probe "$@"; }
prepare() { # prepare <case> <launcher>
  mkdir -p "$work/$1"
  cp "$fixtures/$2.exe" "$work/$1/launcher.exe"
}
files_in() { find "$work/$1/unpacked" -type f 2>/dev/null | wc -l; }
title="Corvanta Halden"
many_files=8001  # the test child and tests/windows/CMakeLists.txt's many files

# The long start, closing the window and the dialog of a failure on standard error, for a launcher that
# unpacks on one thread and for one made with --parallel-unpack (SUFFIX -parallel), alike.
window_cases() { # window_cases SUFFIX
  local suffix=$1 drawn_first drawn_last drawn_samples long=long$1 warm=warm$1 closed=closed$1 dialog=dialog-path$1 found probe_pid first last samples written path
  # The long start: the window appears, xdotool finds it by its title, its bar moves forwards only, as
  # the bar answers a progress bar's messages and as the screen shows it (which may lag the position,
  # never lead it), and it is gone before the application ends (the test child sleeps a moment first).
  prepare "$long" "window-many$suffix"
  TEST_CHILD_SLEEP_MS=700 probe "$long" progress "$title" launcher.exe &
  probe_pid=$!
  found=""
  for _ in $(seq 200); do
    found=$(xdotool search --name "^$title\$" 2>/dev/null | head -n 1)
    [ -n "$found" ] && break
    kill -0 "$probe_pid" 2>/dev/null || break
    sleep 0.05
  done
  wait "$probe_pid"
  [ -n "$found" ] || fail "$long: xdotool found no window titled '$title'; the display's windows:" \
    "$(xdotool search --name . getwindowname %@ 2>&1 | head -n 20)"
  expect "$long" window 1
  expect "$long" line "Unpacking $title…"
  expect "$long" bar 1
  expect "$long" range 10000
  expect "$long" backwards 0
  expect "$long" gone_while_running 1
  expect "$long" exit 0x0
  first=$(value "$long" first) last=$(value "$long" last)
  { [ -n "$first" ] && [ -n "$last" ] && [ "$last" -gt "$first" ]; } || fail "$long: the bar did not advance ($first to $last)"
  expect "$long" drawn_backwards 0
  expect "$long" drawn_ahead 0
  drawn_first=$(value "$long" drawn_first) drawn_last=$(value "$long" drawn_last) drawn_samples=$(value "$long" drawn_samples)
  { [ "${drawn_samples:-0}" -ge 2 ] && [ "$drawn_last" -gt "$drawn_first" ]; } ||
    fail "$long: the screen did not show the bar advance ($drawn_samples drawn samples, $drawn_first to $drawn_last pixels)"
  [ "$(files_in "$long")" -eq "$many_files" ] || fail "$long: $(files_in "$long") files unpacked, not $many_files"

  # A start over a complete directory: it looks at every file before it would decode, and says so; the
  # bar follows the files looked at, forwards only. The directory is the application's own files, as
  # the launcher would have written them, and the start writes nothing there.
  mkdir -p "$work/$warm"
  cp "$fixtures/window-warm$suffix.exe" "$work/$warm/launcher.exe"
  cp -r "$warm_app" "$work/$warm/unpacked"
  touch "$work/$warm.placed"
  TEST_CHILD_SLEEP_MS=700 probe "$warm" progress "$title" launcher.exe
  written=$(find "$work/$warm/unpacked" -newer "$work/$warm.placed" | head -n 3)
  [ -z "$written" ] || fail "$warm: the start wrote into the complete directory: $written"
  expect "$warm" window 1
  expect "$warm" line "Checking $title…"
  expect "$warm" backwards 0
  expect "$warm" gone_while_running 1
  expect "$warm" exit 0x0
  first=$(value "$warm" first) last=$(value "$warm" last) samples=$(value "$warm" samples)
  { [ -n "$first" ] && [ -n "$last" ] && [ "$last" -gt "$first" ]; } ||
    fail "$warm: the bar did not advance ($first to $last in ${samples:-no} samples)"
  # How early the window came, for whoever reads the log: the look should be ten times longer.
  echo "$warm: the window was first seen at ${first:-?} of 10000, the look ended at ${last:-?}"
  rm -rf "${work:?}/${warm:?}"

  # Closing the window: the status of Ctrl+C; what was written stays, and the next start completes it.
  prepare "$closed" "window-many$suffix"
  probe "$closed" close "$title" launcher.exe
  expect "$closed" window 1
  expect "$closed" exit 0xC000013A
  written=$(files_in "$closed")
  { [ "$written" -gt 0 ] && [ "$written" -lt "$many_files" ]; } || fail "$closed: $written files written before the close"
  probe "$closed" none "" launcher.exe
  expect "$closed" exit 0x0
  [ "$(files_in "$closed")" -eq "$many_files" ] || fail "$closed: the next start left $(files_in "$closed") files"

  # A file that can't be written, with its path, shown in the dialog: the stream's text, status 2.
  prepare "$dialog" "window-fast$suffix"
  mkdir -p "$work/$dialog/unpacked"
  printf 'a file, not a directory' >"$work/$dialog/unpacked/d1"
  probe "$dialog" dialog --no-streams "$title" launcher.exe
  path=$(realpath "$work/$dialog")
  expect "$dialog" dialog_text "Error, failed to open 'Z:${path//\//\\}\\unpacked\\d1\\d2\\d3\\d4\\deep.txt' for writing."
  expect "$dialog" dialog_owner ""
  expect "$dialog" exit 0x2
}
window_cases ""
window_cases -parallel

# The failure dialog on standard output (a damaged container): the stream's text, OK, status 2.
prepare dialog window-dialog
probe dialog dialog --no-streams "$title" launcher.exe
expect dialog window 1
expect dialog dialog_text "Error, couldn't find attached data header."
expect dialog ok_button 1
expect dialog exit 0x2
expect dialog dialog_owner ""

# A failure while the progress window is up (a file where the last directory goes): its dialog is
# owned by the window, which can't be used until OK.
prepare dialog-window window-many-both
mkdir -p "$work/dialog-window/unpacked"
printf 'a file, not a directory' >"$work/dialog-window/unpacked/d9"
probe dialog-window dialog --no-streams "$title" launcher.exe
path=$(realpath "$work/dialog-window")
expect dialog-window dialog_text "Error, failed to open 'Z:${path//\//\\}\\unpacked\\d9\\f0.txt' for writing."
expect dialog-window dialog_owner TarvosOnefileProgress
expect dialog-window owner_enabled 0
expect dialog-window exit 0x2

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
end_window_session
trap - EXIT
rm -rf "$work"
echo "window checks passed"
