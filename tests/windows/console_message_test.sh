#!/usr/bin/env bash
# A launcher whose standard error is a console names a path in the path's own characters, whatever
# the code page: Wine gives a console program started on a terminal a console, so the launcher runs on
# a pseudo-terminal (script) and the terminal's UTF-8 is what the console showed. The path has
# Cyrillic, Latin-1, CJK and a letter beyond Latin-1; on a pipe the same message has '?' for most of
# them (extraction_tests).
#   console_message_test.sh [--gui PROBE] WINE_PREFIX LAUNCHER WORK_DIR
# LAUNCHER is a console launcher, or with --gui a GUI launcher: that has a console only where Wine
# attaches a GUI-subsystem program started on a terminal to one (Wine 8; neither Windows nor Wine 10
# does), which PROBE (console_probe.exe) tells; elsewhere the test is skipped (exit 77).
set -uo pipefail
probe=""
if [ "${1:-}" = --gui ]; then
  probe=$2
  shift 2
fi
prefix=$1 launcher=$2 work=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../common/test-helpers.sh"
. "$here/../../scripts/wine-env.sh"
tarvos_wine_env "$prefix"

if [ -n "$probe" ]; then
  script -qec "$TARVOS_WINE $(printf '%q' "$probe")" /dev/null </dev/null >/dev/null 2>&1
  probe_status=$?
  if [ "$probe_status" = 0 ]; then
    echo "SKIPPED: a GUI-subsystem program started on a terminal has no console here, as on Windows" \
      "(Wine 8 gives it one): a GUI launcher's message goes to the terminal as a file, in the ANSI code page"
    exit 77
  fi
  [ "$probe_status" = 1 ] || fail_now "console_probe.exe ended with $probe_status"
fi

directory="$work/Анна Jürgen 数据 Ā"
rm -rf "$work"
mkdir -p "$directory/unpacked"
cp "$launcher" "$directory/launcher.exe"
# A file where the application has a directory: the first file below it can't be opened.
printf 'a file, not a directory' >"$directory/unpacked/d1"

# A wide terminal, so that the console doesn't wrap the line.
run() {
  script -qec "stty cols 2000; $TARVOS_WINE $(printf '%q' "$directory/launcher.exe")" "$work/typescript" \
    </dev/null >/dev/null 2>&1
  status=$?
}
run
# The launcher that never started (Wine's failure, scripts/wine-env.sh: status 1 and Wine's line, which
# nothing else here prints) is started once more.
if [ "$status" = 1 ] && tarvos_wine_start_failed <(tr -d '\r' <"$work/typescript"); then
  tarvos_wine_note_rerun "$prefix" "the launcher never started: ${BASH_SOURCE[0]}"
  run
fi
# Without the console's cursor and line controls, as the terminal shows it.
shown=$(sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/typescript" | tr -d '\r' | grep -a '^Error, ')
windows_path="Z:${directory//\//\\}\\unpacked\\d1\\d2\\d3\\d4\\deep.txt"
expected="Error, failed to open '$windows_path' for writing."

[ "$status" = 2 ] || fail "exit status $status, not 2"
[ "$shown" = "$expected" ] || fail "$(printf 'the console shows\n  %s\nnot\n  %s' "$shown" "$expected")"
[ "$failures" -eq 0 ] || exit 1
# After a failure the work directory stays, for a look at what the launcher left.
rm -rf "$work"
