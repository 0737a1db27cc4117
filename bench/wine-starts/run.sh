#!/usr/bin/env bash
# How often Wine 8 can't start a process, and whether the launcher has a part in it. Four sides run at
# the same time on a few cores kept busy, each in fresh prefixes (a new one every 150 rounds):
#   launcher  8 test launchers at once on an empty cache, each starting the test child
#   plain     8 plain starters at once (plain_starter.cpp, no launcher code), each starting the child
#   no-aslr   the launcher side with the kernel's address randomisation off (setarch -R)
#   linux     the test child started from Linux (wine64, as tests/wine/wine-run does), 4 loops
# and each prints a line of counts: starts, failures by kind, and how often Wine printed its line for a
# process that can't start (scripts/wine-env.sh). Not part of the test suite; it takes SECONDS.
#   bench/wine-starts/run.sh [SECONDS]   default 1200; needs the Windows build (scripts/build.sh)
#   TARVOS_STARTS_CORES  the cores it uses, as taskset takes them (default: the last six)
#   TARVOS_STARTS_DIR    its work tree (default build/wine-starts); everything in it is its own
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-1200}
last=$(($(nproc) - 1))
cores=${TARVOS_STARTS_CORES:-$((last > 5 ? last - 5 : 0))-$last}
work=${TARVOS_STARTS_DIR:-$root/build/wine-starts}
tests=$root/build/windows/tests/windows
. "$root/scripts/wine-env.sh"
[ -f "$tests/fixtures/basic.exe" ] || { echo "wine-starts: no test fixtures in $tests: run scripts/build.sh" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work"
x86_64-w64-mingw32-g++-posix -O2 -static -municode -o "$work/start_stress.exe" "$here/start_stress.cpp"
x86_64-w64-mingw32-g++-posix -O2 -static -municode -mwindows -o "$work/plain_starter.exe" "$here/plain_starter.cpp"
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# side NAME MODE [PRE...]: fresh-prefix runs of start_stress.exe MODE until the time is up.
side() {
  local name=$1 mode=$2 k=0 prefix args
  shift 2
  while [ "$(date +%s)" -lt "$end" ]; do
    k=$((k + 1))
    prefix=$work/prefix-$name
    rm -rf "$prefix" "$prefix.lock"
    tarvos_wine_ready "$prefix"
    case "$mode" in
      launcher) args=(launcher 150 8 "$(winpath "$work/run-$name")" "$(winpath "$tests/fixtures/basic.exe")") ;;
      plain) args=(plain 150 8 "$(winpath "$work/run-$name")" "$(winpath "$work/plain_starter.exe")"
        "$(winpath "$tests/basic-app/child.exe")") ;;
    esac
    # Every channel's errors, so that anything else Wine says about a failure shows too.
    WINEDEBUG=fixme-all "$@" "$TARVOS_WINE" "$work/start_stress.exe" "${args[@]}" </dev/null \
      >"$work/$name-$k.log" 2>"$work/$name-$k.err" || true
    tarvos_wine_stop "$prefix"
    rm -rf "$prefix" "$prefix.lock" "$work/run-$name"
  done
  local starts failed_driver failed_child other lines
  starts=$(cat "$work/$name"-*.log | sed -n 's/^summary .* starts=\([0-9]*\).*/\1/p' | awk '{s += $1} END {print s + 0}')
  failed_driver=$(cat "$work/$name"-*.log | grep -c "^round .*the driver's CreateProcessW failed: error 1359" || true)
  failed_child=$(cat "$work/$name"-*.log | grep "^round" | grep -c "couldn't launch child (\[Error 1359\]" || true)
  other=$(cat "$work/$name"-*.log | grep "^round" | grep -vc "1359" || true)
  lines=$(cat "$work/$name"-*.err | grep -c "$TARVOS_WINE_START_FAILURE" || true)
  echo "$name: $k fresh prefixes, $((2 * starts)) process starts ($starts by the driver, $starts of the child);" \
    "1359 on the driver's start: $failed_driver, on the child's start: $failed_child; other failures: $other;" \
    "Wine's line printed: $lines"
}

# linux LOOPS: the test child started from Linux in LOOPS loops until the time is up.
linux() {
  local prefix=$work/prefix-linux l
  rm -rf "$prefix" "$prefix.lock"
  tarvos_wine_ready "$prefix"
  for l in $(seq 1 "$1"); do
    (
      local n=0 status
      while [ "$(date +%s)" -lt "$end" ]; do
        n=$((n + 1))
        status=0
        TEST_CHILD_EXIT=5 "$TARVOS_WINE" "$tests/basic-app/child.exe" </dev/null >"$work/linux-$l.out" \
          2>"$work/linux-$l.err" || status=$?
        if [ "$status" -ne 5 ]; then
          echo "status $status, output '$(head -c 200 "$work/linux-$l.out")', error '$(head -c 300 "$work/linux-$l.err" | tr '\n' '|')'"
        fi
      done
      echo "starts $n"
    ) >"$work/linux-$l.log" &
  done
  wait
  tarvos_wine_stop "$prefix"
  rm -rf "$prefix" "$prefix.lock"
  local starts
  starts=$(cat "$work"/linux-*.log | sed -n 's/^starts //p' | awk '{s += $1} END {print s + 0}')
  echo "linux: $starts starts from Linux; not as they should end:"
  cat "$work"/linux-*.log | grep -v '^starts ' | sort | uniq -c | sed 's/^/  /'
}

end=$(($(date +%s) + seconds))
echo "wine-starts: $seconds s on cores $cores, results in $work" >&2
# One busy loop beside the four sides on the same cores: loaded, as a shared machine is.
taskset -c "$cores" timeout "$((seconds + 120))" sh -c 'while :; do :; done' &
busy=$!
trap 'kill "$busy" 2>/dev/null || true' EXIT
export -f side linux winpath tarvos_wine_ready tarvos_wine_stop tarvos_wine_env tarvos_wine_start_failed
export work tests end TARVOS_WINE TARVOS_WINESERVER TARVOS_WINE_START_FAILURE
sides=()
taskset -c "$cores" bash -c 'side launcher launcher' >"$work/launcher.txt" & sides+=($!)
taskset -c "$cores" bash -c 'side plain plain' >"$work/plain.txt" & sides+=($!)
taskset -c "$cores" bash -c 'side no-aslr launcher setarch x86_64 -R' >"$work/no-aslr.txt" & sides+=($!)
taskset -c "$cores" bash -c 'linux 4' >"$work/linux.txt" & sides+=($!)
wait "${sides[@]}"
cat "$work/launcher.txt" "$work/plain.txt" "$work/no-aslr.txt" "$work/linux.txt"
