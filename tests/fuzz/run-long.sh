#!/usr/bin/env bash
# The long fuzz run of the container reader: builds the fuzz tree (build.sh), then fuzzes with several
# worker processes (libFuzzer's fork mode, which merges their findings into one corpus and reports
# executions and coverage for all of them) until the number of executions or the time is reached,
# whichever comes first. Crashes, timeouts and out-of-memory inputs don't stop the run; each is kept and
# replayed at the end to say what it found.
#   run-long.sh [--runs N] [--time SECONDS] [--workers N] [--fresh]
# Defaults: 10,000,000 executions, 3600 seconds, all cores but five (at least four stay free for other
# work). The corpus is kept in the build tree between runs (--fresh empties it first); new
# regressions belong in tests/fuzz/regressions/.
# Exit status: 0 without findings, 1 with findings, 2 when the run itself failed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${TARVOS_FUZZ_BUILD_DIR:-$root/build/fuzz}

runs=10000000
seconds=3600
cores=$(nproc)
workers=$((cores > 6 ? cores - 5 : 1))
fresh=0
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --time) seconds=$2; shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    --fresh) fresh=1; shift ;;
    *) echo "usage: run-long.sh [--runs N] [--time SECONDS] [--workers N] [--fresh]" >&2; exit 2 ;;
  esac
done

"$here/build.sh"
fuzzer=$build/bin/tarvos-fuzz-reader
work=$build/tests/fuzz/long-run
[ "$fresh" = 1 ] && rm -rf "$work/corpus"
rm -rf "$work/artifacts"
mkdir -p "$work/corpus" "$work/artifacts"
log=$work/fuzz.log

echo "long fuzz run: up to $runs executions or $seconds s, $workers workers; log in $log"
# A smaller quarantine keeps each worker's memory modest: a frame may ask for a 128 MiB window, and
# the harness decodes every input twice. No legitimate single allocation comes near 512 MiB.
status=0
ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64} \
  "$fuzzer" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -runs="$runs" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=1536 -malloc_limit_mb=512 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "$build/tests/fuzz/seeds" "$here/regressions" \
    > "$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' INT TERM
# One progress line a minute: executions, coverage (cov: edges, ft: features), corpus, findings.
last=-60
while kill -0 "$pid" 2>/dev/null; do
  sleep 10
  line=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1 || true)
  elapsed=$(sed -nE 's/.* time: ([0-9]+)s.*/\1/p' <<< "$line")
  if [ -n "$elapsed" ] && [ "$elapsed" -ge $((last + 60)) ]; then
    echo "$line"
    last=$elapsed
  fi
done
wait "$pid" || status=$?

final=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1 || true)
echo
echo "final: $final"
if [ -z "$final" ]; then
  echo "the fuzzer didn't run; see $log" >&2
  exit 2
fi
sed -nE 's/^#([0-9]+): cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*oom\/timeout\/crash: ([0-9]+)\/([0-9]+)\/([0-9]+) time: ([0-9]+)s.*/executions: \1\ncoverage: cov \2, ft \3\ncorpus: \4 inputs\nfindings: \5 out-of-memory, \6 timeouts, \7 crashes\ntime: \8 s/p' <<< "$final"

shopt -s nullglob
artifacts=("$work/artifacts"/*)
if [ ${#artifacts[@]} -eq 0 ]; then
  echo "no findings"
  [ "$status" = 0 ] || { echo "fuzzer exited with status $status; see $log" >&2; exit 2; }
  exit 0
fi
echo "${#artifacts[@]} finding(s), replayed one by one:"
for artifact in "${artifacts[@]}"; do
  what=$("$fuzzer" -timeout=30 -rss_limit_mb=1536 -malloc_limit_mb=512 "$artifact" 2>&1 |
         grep -m 1 -E '^fuzz: |^SUMMARY: |ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)' || true)
  echo "  $(basename "$artifact"): ${what:-no longer reproduces}"
done
echo "keep each input that still fails as tests/fuzz/regressions/<name> once its cause is fixed"
exit 1
