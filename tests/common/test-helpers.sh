# shellcheck shell=bash
# Shell functions that the shell tests share, sourced near a test's top. A test goes on after a failed
# check, so that one run names every check that failed, and ends with status 1 after any:
#   fail TEXT...        prints "FAIL: TEXT" and counts the failure in $failures
#   fail_now TEXT...    prints "FAIL: TEXT" and ends the test with status 1: what later checks stand on
#   finish [TEXT...]    ends the test: status 1 after any failure, else prints TEXT and status 0
#   make_work           a fresh directory in $work (its own final path), removed when the test exits
#   wine_run ARGS...    tests/wine/wine-run in the Wine prefix $prefix
#   windows_path PATH   PATH as a Windows program under Wine names it (Z:\...)
helpers_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

fail_now() {
  echo "FAIL: $*"
  exit 1
}

finish() {
  [ "$failures" -eq 0 ] || exit 1
  [ $# -eq 0 ] || echo "$*"
  exit 0
}

make_work() {
  work=$(cd "$(mktemp -d)" && pwd -P)
  trap 'rm -rf "$work"' EXIT
}

wine_run() { "$helpers_here/../wine/wine-run" --prefix "${prefix:?}" "$@"; }

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
