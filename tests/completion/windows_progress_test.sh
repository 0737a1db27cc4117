#!/usr/bin/env bash
# tarvos-onefile.exe under Wine shows its progress when standard error is a console and not when it
# is a pipe: Wine gives a program started on a terminal a console, so the command runs on a
# pseudo-terminal (script) and the terminal shows what the console showed. The progress line is
# cleared before the summary line.
#   windows_progress_test.sh WINDOWS_COMMAND WINE_PREFIX
set -uo pipefail
windows_command=$1 prefix=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/program-image.sh"
. "$here/../common/test-helpers.sh"
. "$here/../../scripts/wine-env.sh"
tarvos_wine_ready "$prefix" || fail_now "cannot prepare the Wine prefix $prefix"
tarvos_wine_env "$prefix"
make_work

mkdir -p "$work/app"
write_program_image "$work/app/main.exe" 'main program'
seq 1 3000000 > "$work/app/numbers.txt"
cd "$work" || exit 1

# A wide terminal, so that the console doesn't wrap the line.
script -qec "stty cols 2000; $TARVOS_WINE $(printf '%q' "$windows_command") pack --level 3 app main.exe console.container" \
  typescript </dev/null >/dev/null 2>&1 || fail "pack on a console: exit $?"
# As the terminal shows it, without the console's cursor controls and spaces (which it draws as cursor
# moves), one line for each redrawing.
shown=$(sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' typescript | tr -d ' ' | tr '\r' '\n' | grep -av '^Script')
grep -aq '^[0-9]*/2filescompressed[0-9.]*/21.8MiB' <<<"$shown" || fail "no progress line on the console: $shown"
grep -a . <<<"$shown" | tail -1 | grep -q '^tarvos-onefile:2entries,' ||
  fail "the summary doesn't stand alone on the last line: $shown"

wine_run "$windows_command" pack --level 3 app main.exe piped.container \
  >out.txt 2>err.txt || fail "pack on a pipe: exit $?"
[ ! -s err.txt ] || fail "progress on a pipe: $(cat err.txt)"
grep -q '^tarvos-onefile: 2 entries,' out.txt || fail "no summary on a pipe: $(cat out.txt)"
cmp -s console.container piped.container || fail "the two containers differ"

finish "Windows command progress checks passed"
