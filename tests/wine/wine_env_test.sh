#!/usr/bin/env bash
# scripts/wine-env.sh deletes only a prefix it made, boots a prefix again when a boot left it without
# drives, fails when a step of the set-up fails, and tells Wine's failure to start a process by its
# exact line. Wine itself is not started: stand-ins for wine64 and wineserver make what a boot makes.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The stand-ins: every call is logged; FAKE_BOOT says what a boot leaves behind: "prefix" (dosdevices
# and a user folder linked to $HOME, as Wine's does), "nothing" on the first boot then "prefix", or
# "d-taken" (a prefix whose D: is a directory with a file in it, so the drive can't be linked).
cat >"$scratch/wine" <<'EOF'
#!/usr/bin/env bash
echo "wine $*" >>"$FAKE_LOG"
[ "$1" = wineboot ] || exit 0
boots=$(grep -c '^wine wineboot' "$FAKE_LOG")
touch "$WINEPREFIX/boot-$boots"
case "$FAKE_BOOT" in
  nothing) [ "$boots" -gt 1 ] || exit 1 ;;
esac
mkdir -p "$WINEPREFIX/dosdevices" "$WINEPREFIX/drive_c/users/me"
ln -s "$HOME" "$WINEPREFIX/drive_c/users/me/Desktop"
if [ "$FAKE_BOOT" = d-taken ]; then mkdir "$WINEPREFIX/dosdevices/d:" && touch "$WINEPREFIX/dosdevices/d:/file"; fi
EOF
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
[ "$(readlink "$scratch/new/dosdevices/d:")" = ../drive_d ] && [ -d "$scratch/new/drive_d" ] ||
  fail "D: is not linked to the prefix's drive_d"
[ -d "$scratch/new/drive_c/users/me/Desktop" ] && [ ! -L "$scratch/new/drive_c/users/me/Desktop" ] ||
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
[ ! -e "$scratch/taken/dosdevices/d:/file" ] && [ -f "$scratch/taken/.tarvos-ready" ] ||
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
) | grep FAIL && failed=1

[ "$failed" -eq 0 ] && echo "all wine-env checks passed"
exit "$failed"
