#!/usr/bin/env bash
# tarvos-onefile.exe stamp under Wine, which the CMake functions run on a Windows build machine: it
# lists the files the Linux command lists, with the same sizes, leaves the stamp file alone when nothing
# changed, and rewrites it after each kind of change: content of the same size, a file added, deleted
# or renamed, a file copied in with an old time stamp (only the change time tells).
#   stamp_test.sh HOST_COMMAND WINDOWS_COMMAND WINE_PREFIX
set -uo pipefail
host_command=$1 windows_command=$2 prefix=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/test-helpers.sh"
make_work

cd "$work" || exit 1
app="прил ☃"
mkdir -p "$app/sub dir/ü"
printf 'main\n' > "$app/main.exe"
printf 'four' > "$app/sub dir/a.txt"
printf 'emoji\n' > "$app/sub dir/ü/😀.txt"
seq 1 1000 > "$app/numbers.txt"

stamp() { wine_run "$windows_command" stamp "$app" stamp.txt; }
stamp || fail "the first stamp"
"$host_command" stamp "$app" linux.txt || fail "the Linux stamp"
# Times count from other epochs on the two systems; the names and sizes are the same.
names() { tail -n +2 "$1" | cut -f 1,2,5; }
[ "$(names stamp.txt)" = "$(names linux.txt)" ] ||
  fail "the Windows stamp lists other files: $(diff <(names linux.txt) <(names stamp.txt))"
grep -q $'^file\t4\t[0-9]*\.[0-9]\{9\}\t[0-9]*\.[0-9]\{9\}\tsub dir/a.txt$' stamp.txt ||
  fail "no line for sub dir/a.txt: $(cat stamp.txt)"

before=$(stat -c %y stamp.txt)
cp stamp.txt previous.txt
stamp || fail "the stamp with nothing changed"
{ cmp -s stamp.txt previous.txt && [ "$(stat -c %y stamp.txt)" = "$before" ]; } ||
  fail "the stamp was rewritten with nothing changed"

# rewritten <case>: the stamp differs from the one before.
rewritten() {
  cp stamp.txt previous.txt
  stamp || fail "$1: the stamp"
  if cmp -s stamp.txt previous.txt; then fail "$1: the stamp is the same"; fi
}
printf 'FOUR' > "$app/sub dir/a.txt"
rewritten "content changed"
printf 'new\n' > "$app/added.txt"
rewritten "file added"
rm "$app/added.txt"
rewritten "file deleted"
mv "$app/numbers.txt" "$app/renamed.txt"
rewritten "file renamed"
printf 'olds' > old.txt
touch -d '2001-02-03 04:05:06' old.txt
cp -p old.txt "$app/sub dir/a.txt"
rewritten "file copied in with an old time stamp"

finish "Windows stamp checks passed"
