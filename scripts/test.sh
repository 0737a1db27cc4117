#!/usr/bin/env bash
# Runs the whole test suite: set-up and build first, then the native tests and the Windows tests under
# Wine. Any extra arguments go to both ctest runs (for example -R pattern).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/build.sh"
cd "$root"
. scripts/wine-env.sh
prefix=$root/build/windows/wine-prefix
# The prefix and its server are made before ctest starts, so no Wine process inherits ctest's pipes;
# the server is stopped at the end whatever the outcome.
tarvos_wine_ready "$prefix"
trap 'tarvos_wine_stop "$prefix"' EXIT
jobs=$(nproc)
# Under Wine every test starts several processes; more than eight tests at once only add contention.
windows_jobs=$(( jobs < 8 ? jobs : 8 ))
status=0
ctest --preset host -j "$jobs" "$@" || status=1
# The container reader under libFuzzer (a clang build of its own): seeds, regressions, a short run.
"$root/tests/fuzz/run-short.sh" -j "$jobs" "$@" || status=1
# A test that met Wine's failure to start a process runs once more (tests/wine/wine-run), listed here.
rm -f "$prefix.reruns"
ctest --preset windows -j "$windows_jobs" "$@" || status=1
reruns=0
[ ! -f "$prefix.reruns" ] || reruns=$(wc -l <"$prefix.reruns")
echo "Tests run once more because Wine could not start a process: $reruns"
[ "$reruns" -eq 0 ] || sed 's/^/  /' "$prefix.reruns"
exit $status
