#!/usr/bin/env bash
# scripts/wine-env.sh deletes only a prefix it made, boots a prefix again when a boot left it without
# drives, fails when a step of the set-up fails, and tells Wine's failure to start a process by its
# exact line; tests/wine/wine-run runs a program once more only after that failure. Wine itself is not
# started: stand-ins for wine64 and wineserver make what a boot makes and act out a program's runs.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$here/../common/test-helpers.sh"

# The stand-ins: every call is logged; FAKE_BOOT says what a boot leaves behind: "prefix" (dosdevices
# and a user folder linked to $HOME, as Wine's does), "nothing" on the first boot then "prefix", or
# "d-taken" (a prefix whose D: is a directory with a file in it, so the drive can't be linked).
# A program's runs (any other command) act out the next line of $FAKE_RUNS: "ok" and "fail" print and
# end with 0 and 1, "never" is Wine's failure to start it, "quiet" ends with 1 and prints nothing, "late"
# prints and then Wine's line (a process started later failed, but the program didn't ask), "ask" is a
# test that met the failure and asks for a rerun, "ask-alone" asks without Wine's line.
cat >"$scratch/wine" <<'EOF'
#!/usr/bin/env bash
echo "wine $*" >>"$FAKE_LOG"
case "$1" in
  wineboot) ;;
  cmd.exe) exit 0 ;;
  *)
    run=$(sed -n 1p "$FAKE_RUNS") && sed -i 1d "$FAKE_RUNS"
    request=${TARVOS_WINE_RERUN_REQUEST#Z:} && request=${request//\\//}
    line="err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018"
    case "$run" in
      ok) echo ran; exit 0 ;;
      fail) echo ran; exit 1 ;;
      never) echo "$line" >&2; exit 1 ;;
      quiet) exit 1 ;;
      late) echo ran; echo "0040:$line" >&2; exit 1 ;;
      ask) echo ran; echo "Suite.Test: the launcher could not start it" >>"$request"; echo "$line" >&2; exit 1 ;;
      ask-alone) echo ran; echo "Suite.Test: the launcher could not start it" >>"$request"; exit 1 ;;
    esac
    exit 99
    ;;
esac
boots=$(grep -c '^wine wineboot' "$FAKE_LOG")
touch "$WINEPREFIX/boot-$boots"
case "$FAKE_BOOT" in
  nothing) [ "$boots" -gt 1 ] || exit 1 ;;
esac
mkdir -p "$WINEPREFIX/dosdevices" "$WINEPREFIX/drive_c/users/me"
ln -s "$HOME" "$WINEPREFIX/drive_c/users/me/Desktop"
if [ "$FAKE_BOOT" = d-taken ]; then mkdir "$WINEPREFIX/dosdevices/d:" && touch "$WINEPREFIX/dosdevices/d:/file"; fi
EOF
# shellcheck disable=SC2016 # the stand-in's own text
printf '#!/usr/bin/env bash\necho "wineserver $*" >>"$FAKE_LOG"\n' >"$scratch/wineserver"
chmod +x "$scratch/wine" "$scratch/wineserver"
export TARVOS_WINE=$scratch/wine TARVOS_WINESERVER=$scratch/wineserver FAKE_LOG=$scratch/calls

# ready PREFIX BOOT: tarvos_wine_ready PREFIX in a shell of its own; its standard error in $scratch/err.
ready() {
  : >"$FAKE_LOG"
  (
    . "$here/../../scripts/wine-env.sh"
    FAKE_BOOT=$2 tarvos_wine_ready "$1"
  ) 2>"$scratch/err"
}

# A directory that this file did not make is never deleted, however it looks.
mkdir -p "$scratch/mine/drive_c"
echo "the user's" >"$scratch/mine/keep.txt"
ready "$scratch/mine" prefix && fail "a directory it did not make was taken as a prefix"
grep -q "is not a Wine prefix made by these scripts" "$scratch/err" || fail "no reason given: $(cat "$scratch/err")"
[ -f "$scratch/mine/keep.txt" ] || fail "the user's file in $scratch/mine was deleted"
[ ! -s "$FAKE_LOG" ] || fail "Wine was started for a directory it did not make: $(cat "$FAKE_LOG")"

# A prefix given by a relative path, whose first boot leaves nothing: booted again from scratch, the
# user folders made private, D: linked, marked ready.
(cd "$scratch" && ready new nothing) || fail "a second boot did not make the prefix: $(cat "$scratch/err")"
[ "$(grep -c '^wine wineboot' "$FAKE_LOG")" = 2 ] || fail "not booted twice: $(cat "$FAKE_LOG")"
[ ! -e "$scratch/new/boot-1" ] || fail "what the first boot left was not cleared before the second"
[ -f "$scratch/new/.tarvos-ready" ] || fail "the prefix was not marked ready"
{ [ "$(readlink "$scratch/new/dosdevices/d:")" = ../drive_d ] && [ -d "$scratch/new/drive_d" ]; } ||
  fail "D: is not linked to the prefix's drive_d"
{ [ -d "$scratch/new/drive_c/users/me/Desktop" ] && [ ! -L "$scratch/new/drive_c/users/me/Desktop" ]; } ||
  fail "the user's Desktop still leads out of the prefix"
# Once ready, it is used as it is.
ready "$scratch/new" prefix || fail "a ready prefix was refused: $(cat "$scratch/err")"
! grep -q '^wine wineboot' "$FAKE_LOG" || fail "a ready prefix was booted again"

# D: can't be linked: the set-up fails, saying so, and the prefix is not marked ready.
ready "$scratch/taken" d-taken && fail "a prefix whose D: could not be linked was made ready"
grep -q "cannot link drive D: in $scratch/taken" "$scratch/err" || fail "no reason given: $(cat "$scratch/err")"
[ ! -e "$scratch/taken/.tarvos-ready" ] || fail "a prefix without D: was marked ready"
# Its own prefix, not ready: deleted and booted anew next time.
ready "$scratch/taken" prefix || fail "its own unfinished prefix was not made again: $(cat "$scratch/err")"
{ [ ! -e "$scratch/taken/dosdevices/d:/file" ] && [ -f "$scratch/taken/.tarvos-ready" ]; } ||
  fail "its own unfinished prefix was not made anew"

# Wine's failure to start a process is told by its exact line, with or without a thread id.
(
  . "$here/../../scripts/wine-env.sh"
  line=$TARVOS_WINE_START_FAILURE
  printf 'other\n%s\n' "$line" >"$scratch/e1" && tarvos_wine_start_failed "$scratch/e1" || echo "FAIL: the line itself"
  printf '0040:%s\n' "$line" >"$scratch/e2" && tarvos_wine_start_failed "$scratch/e2" || echo "FAIL: after a thread id"
  printf '%s\n' "${line%18}19" >"$scratch/e3" && tarvos_wine_start_failed "$scratch/e3" && echo "FAIL: another status"
  printf 'x%s\n' "$line" >"$scratch/e4" && tarvos_wine_start_failed "$scratch/e4" && echo "FAIL: inside another line"
  tarvos_wine_start_failed "$scratch/none" && echo "FAIL: a missing file"
) | grep FAIL && failures=$((failures + 1))

# wine_run_of RUNS... EXPECTED_STATUS EXPECTED_CALLS EXPECTED_RERUNS: the program's runs act out RUNS; wine-run
# ends with EXPECTED_STATUS after EXPECTED_CALLS runs and has logged EXPECTED_RERUNS reruns.
wine_run_of() {
  local expected_reruns=${*: -1} expected_calls=${*: -2:1} expected_status=${*: -3:1}
  printf '%s\n' "${@:1:$#-3}" >"$scratch/runs"
  rm -f "$scratch/new.reruns"
  : >"$FAKE_LOG"
  FAKE_RUNS=$scratch/runs FAKE_BOOT=prefix "$here/wine-run" --prefix "$scratch/new" program.exe arg \
    >"$scratch/out" 2>"$scratch/err"
  local status=$? calls reruns=0
  calls=$(grep -c '^wine program.exe arg$' "$FAKE_LOG")
  [ ! -f "$scratch/new.reruns" ] || reruns=$(wc -l <"$scratch/new.reruns")
  if [ "$status" != "$expected_status" ] || [ "$calls" != "$expected_calls" ] || [ "$reruns" != "$expected_reruns" ]; then
    fail "wine-run of ${*:1:$#-3}: status $status, $calls runs, $reruns reruns logged (expected $expected_status," \
      "$expected_calls, $expected_reruns); standard error: $(cat "$scratch/err")"
  fi
}
wine_run_of ok 0 1 0
wine_run_of fail 1 1 0
wine_run_of quiet 1 1 0
wine_run_of late 1 1 0
wine_run_of ask-alone 1 1 0
wine_run_of never ok 0 2 1
grep -q "Wine could not start a process (the program never started: program.exe arg); running it once more" \
  "$scratch/err" || fail "the rerun is not said: $(cat "$scratch/err")"
[ "$(cat "$scratch/out")" = ran ] || fail "the second run's output is not passed on: $(cat "$scratch/out")"
wine_run_of never never 1 2 1
wine_run_of ask ok 0 2 1
grep -q "(Suite.Test: the launcher could not start it: program.exe arg); running it once more" "$scratch/err" ||
  fail "the test's reason is not said: $(cat "$scratch/err")"
grep -q "Suite.Test: the launcher could not start it: program.exe arg" "$scratch/new.reruns" ||
  fail "the rerun log lacks the reason: $(cat "$scratch/new.reruns")"
wine_run_of ask ask 1 2 1

finish "all wine-env and wine-run checks passed"
