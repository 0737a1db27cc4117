#!/usr/bin/env bash
# The swap: while a launcher removes an unused version beside its own, an attacker (tarvos-swap-watcher,
# a Linux process, which Wine's share modes don't bind) puts a link to a directory of the user's files
# in the version's place and moves the version aside. Round n makes the swap right after the removal's
# n-th step in the version (an open, a close, a rename, a deletion: what inotify reports, reads aside),
# from the first look at it before the rename to its last deletion, until a round in which the removal
# ends before its step comes; one more round swaps the moment the version is renamed, as the attack was
# first tried. In no round may anything outside the version be deleted: the user's files stay as they
# were, and so does the launcher's own directory. Without a swap, the version goes whole.
# The same attack at the rename on a launcher of the image as it was before (tests/windows/old-image)
# deletes the user's files when the attacker is in time: the attack is real.
#   removal_swap_test.sh WINE_PREFIX WATCHER FIXTURES
set -uo pipefail
prefix=$1 watcher=$2 fixtures=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/support/removal_support.sh"

# seed NAME LAUNCHER: the old version, unpacked in $work/NAME by LAUNCHER: no launcher of it has ever
# run where the rounds are.
seed() {
  seed=$work/$1
  mkdir -p "$seed"
  cp "$fixtures/$2.exe" "$seed/"
  (cd "$seed" && wine_run "$2.exe") || fail "$2: the old version's launcher failed"
  [ -f "$seed/versions/1.0.0.0/$marker" ] || fail_now "$2 left no marker"
}
seed seed small-1

# The user's files: three files and a folder, as in the first attack.
user_files() {
  mkdir -p "$1/Important/folder"
  printf 'tax return\n' >"$1/Important/return.txt"
  printf 'thesis\n' >"$1/Important/thesis.txt"
  printf 'photo\n' >"$1/Important/folder/photo.jpg"
}
tree_of() { (cd "$1" && find . -print0 | sort -z | xargs -0 sha256sum 2>/dev/null; find . | sort); }

# round NAME LAUNCHER STEP: one round, its case in $work/NAME; the watcher's last line in $result.
round() {
  local name=$1 launcher=$2 step=$3 case=$work/$1 line watcher_out
  mkdir -p "$case/versions"
  cp -a "$seed/versions/1.0.0.0" "$case/versions/"
  cp "$fixtures/$launcher.exe" "$case/"
  user_files "$case"
  local before
  before=$(tree_of "$case/Important")
  exec {watcher_out}< <(exec "$watcher" "$case/versions" 1.0.0.0 "$case/Important" "$case/aside" "$step")
  local watcher_pid=$!
  read -r -t 60 line <&"$watcher_out"
  [ "$line" = ready ] || fail "$name: the watcher never got ready: $line"
  passes "$case" "$launcher"
  # Ends a watcher whose step never came: an event it waits for, not a signal.
  touch "$case/versions/.tarvos-swap-stop"
  result=""
  read -r -t 60 result <&"$watcher_out"
  wait "$watcher_pid" || fail "$name: the watcher failed"
  exec {watcher_out}<&-
  case_name=$name case_before=$before case_dir=$case
}
# user_files_kept: the round's user files are as they were.
user_files_kept() {
  [ "$(tree_of "$case_dir/Important")" = "$case_before" ] ||
    fail "$case_name ($result): the user's files changed: $(diff <(echo "$case_before") <(tree_of "$case_dir/Important"))"
}
own_directory_kept() {
  [ "$(cd "$case_dir/versions/2.0.0.0" && find . -type f | wc -l)" -eq "$(cd "$seed/versions/1.0.0.0" && find . -type f | wc -l)" ] ||
    fail "$case_name: the launcher's own directory lost files"
}

steps=0
for ((n = 1; n < 500; n++)); do
  round "step-$n" small-now-2 "$n"
  user_files_kept
  own_directory_kept
  case $result in
    "swapped "*) ;;
    "done after "* | "gone at step "*)
      steps=${result##* after }
      steps=${steps##*step }
      steps=${steps% steps}
      { [ ! -e "$case_dir/versions/1.0.0.0" ] && [ ! -e "$case_dir/versions/1.0.0.0.tarvos-removing" ]; } ||
        fail "without a swap the version did not go"
      break
      ;;
    *)
      fail "$case_name: the watcher said '$result'"
      break
      ;;
  esac
  rm -rf "$case_dir"
done
{ [ "$steps" -gt 0 ] && [ "$steps" -lt 500 ]; } || fail "the rounds never came to a removal without a swap ($steps steps)"
echo "a removal takes $steps steps; a swap after each of them deleted nothing outside the version"

round at-rename small-now-2 rename
[ "${result%% at*}" = "swapped 1.0.0.0.tarvos-removing" ] || fail "at-rename: the watcher said '$result'"
user_files_kept
own_directory_kept

# The launchers of before write and read markers of their own format only. That the attack is real: on a
# launcher of before, a swap at the rename makes the removal delete the user's files. The attacker must
# be in time, between the rename and the launcher's next look at the renamed path, which no test can
# arrange under Wine (the attacker is a Linux process that learns of the rename from inotify); a
# version of 300 files gives it the most room. So this round only says what happened: it is the
# evidence for the attack, not a check of today's launcher, and fails only on what it can't explain.
seed old-seed old-spread-1
round old-image old-spread-now-2 rename
case $result in
  "swapped 1.0.0.0.tarvos-removing at"* | "gone at step "*)
    if [ -z "$(find "$case_dir/Important" -type f 2>/dev/null)" ]; then
      echo "on a launcher of before, the swap at the rename deleted the user's files: the attack is real"
    else
      echo "on a launcher of before, the attacker was not in time this run ($result): the control shows nothing"
    fi
    ;;
  *) fail "old-image: the watcher said '$result'" ;;
esac

finish "no swap reached outside the version"
