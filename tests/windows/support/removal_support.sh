# shellcheck shell=bash
# Shell functions for the removal tests that run launchers from the Linux side; sourced after `prefix`
# (the Wine prefix) is set. It makes $work, a directory removed at the end, and brings the shell tests'
# functions (tests/common/test-helpers.sh).
support_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/common/test-helpers.sh
. "$support_here/../../common/test-helpers.sh"
make_work
marker=.tarvos-onefile-marker
# Days since 1601-01-01, as the launcher counts them.
today=$(( $(date -u +%s) / 86400 + 134774 ))

# passes CASE [LAUNCHER]: runs LAUNCHER.exe (removal-now-2, whose directory is versions/2.0.0.0) in CASE
# until its removal pass has gone through, as its marker records; its application waits for that.
passes() {
  local case=$1 launcher=${2:-removal-now-2} go=$1/passed day=0 i
  rm -f "$go"
  (cd "$case" && TEST_CHILD_WAIT_FOR=$(windows_path "$go") wine_run "$launcher.exe") &
  local started=$!
  for ((i = 0; i < 3000; i++)); do
    day=$(od -An -tu4 -j 28 -N4 "$case/versions/2.0.0.0/$marker" 2>/dev/null | tr -d ' ')
    [ "${day:-0}" = "$today" ] && break
    sleep 0.02
  done
  touch "$go"
  wait "$started" || fail "$case: $launcher failed"
  [ "${day:-0}" = "$today" ] || fail "$case: no removal pass of $launcher went through"
}
