# shellcheck shell=bash
# The display and Wine prefix of a test of what a person sees; sourced by window_test.sh and
# planted_dll_test.sh after `source_prefix`, `probe` (window_probe.exe) and `work` are set. It skips the
# test (status 77) without Xvfb or xdotool, brings the shell tests' functions (fail and the others of
# tests/common/test-helpers.sh) and defines:
#   run_probe CASE ARGS...       runs window_probe.exe from $work/CASE, its report in $work/CASE.out; a
#                                probe that Wine could not start (scripts/wine-env.sh) is run once more
#   value CASE KEY, expect CASE KEY VALUE
#   end_window_session           stops the display and the prefix's server
# The test runs in a prefix of its own, cloned from the suite's, whose server draws on this test's
# Xvfb display.
: "${source_prefix:?}" "${probe:?}" "${work:?}"
session_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/common/test-helpers.sh
. "$session_here/../../common/test-helpers.sh"
. "$session_here/../../../scripts/wine-env.sh"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done

# A server left by an earlier run that was cut short still draws on that run's display, and a new
# prefix in the same place can reach it: stop it before the place is made anew.
[ -d "$work/prefix" ] && tarvos_wine_stop "$work/prefix"
rm -rf "$work"
mkdir -p "$work"
xvfb_pid=""
end_window_session() {
  tarvos_wine_stop "$work/prefix"
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
trap end_window_session EXIT

# A display nobody else uses: Xvfb picks a free number and says which.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || fail_now "Xvfb did not start"
tarvos_wine_clone "$source_prefix" "$work/prefix" || exit 1
tarvos_wine_env "$work/prefix"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
# The server and the session's first program start with the display, so that the session draws on it.
"$TARVOS_WINESERVER" -p </dev/null >/dev/null 2>&1
"$TARVOS_WINE" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1

run_probe() {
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
