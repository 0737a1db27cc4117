#!/usr/bin/env bash
# The Windows zip as a Windows user gets it: unpacked into a fresh Wine prefix that holds nothing else,
# its tarvos-onefile.exe alone (no other file of the build, no Linux tool) shows the release's version
# and makes a launcher of a real program, which runs it: the same output and exit status as the program
# run directly. The launcher is byte for byte the one the Linux archive's command makes of the same
# program.
#   try-zip.sh RELEASE_DIR [PROGRAM.exe [ARG...]]
# By default the program is Wine's own cmd.exe, run with "/c echo onefile & exit 7".
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: try-zip.sh RELEASE_DIR [PROGRAM.exe [ARG...]]" >&2; exit 2; }
release=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/wine-env.sh"
if [ $# -eq 0 ]; then
  # Wine's programs are Windows programs, built by Debian from Wine's sources.
  set -- "$(find /usr/lib -path '*/wine/x86_64-windows/cmd.exe' | head -n 1)" /c "echo onefile & exit 7"
fi
program=$(readlink -f "$1")
shift
[ -f "$program" ] || { echo "no program $program" >&2; exit 2; }
main=$(basename "$program")
. "$here/../common/test-helpers.sh"
zip=$(ls "$release"/tarvos-onefile-*-windows-x64.zip 2>/dev/null)
tgz=$(ls "$release"/tarvos-onefile-*-linux-x86_64.tar.gz 2>/dev/null)
{ [ -f "$zip" ] && [ -f "$tgz" ]; } || fail_now "no zip and tar.gz in $release"
version=${zip##*/tarvos-onefile-}
version=${version%-windows-x64.zip}

work=$(mktemp -d)
prefix=$work/prefix
trap 'tarvos_wine_stop "$prefix"; rm -rf "$work"' EXIT
tarvos_wine_ready "$prefix" || fail_now "cannot make a Wine prefix"
drive=$prefix/drive_c
unzip -q "$zip" -d "$drive" || fail_now "unzip"
top=tarvos-onefile-$version-windows-x64
[ "$(ls "$drive/$top/bin")" = tarvos-onefile.exe ] || fail_now "bin/ of the zip holds $(ls "$drive/$top/bin")"
mkdir -p "$drive/app" "$drive/out"
cp "$program" "$drive/app/"

# Every Wine program's streams go to files: none of Wine's helpers may hold a caller's pipe.
run() { # run NAME PROGRAM [ARG...]: output in $work/NAME.out and .err, status in $status
  local name=$1
  shift
  "$TARVOS_WINE" "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err"
  status=$?
}
command="C:\\$top\\bin\\tarvos-onefile.exe"
run version "$command" --version
{ [ "$status" -eq 0 ] && [ "$(tr -d '\r' <"$work/version.out")" = "tarvos-onefile $version" ]; } ||
  fail_now "tarvos-onefile.exe --version: status $status, '$(cat "$work/version.out" "$work/version.err")'"
run make "$command" -q --level 9 --product Trial --template '{PROGRAM_DIR}\{PRODUCT}-files' 'C:\app' "$main" 'C:\out\App.exe'
[ "$status" -eq 0 ] || { cat "$work/make.out" "$work/make.err"; fail_now "tarvos-onefile.exe made no launcher (status $status)"; }
[ -f "$drive/out/App.exe" ] || fail_now "no launcher"
ls "$drive/out"

run direct "C:\\app\\$main" "$@"
direct_status=$status
run launcher 'C:\out\App.exe' "$@"
echo "launcher: exit status $status, output:"
sed 's/^/  /' "$work/launcher.out"
[ "$status" -eq "$direct_status" ] || fail_now "the launcher exits $status, the program itself $direct_status"
cmp -s "$work/direct.out" "$work/launcher.out" || {
  diff "$work/direct.out" "$work/launcher.out"
  fail_now "the launcher's output differs from the program's"
}
[ -f "$drive/out/Trial-files/$main" ] || fail_now "the program was not unpacked beside the launcher"
cmp -s "$program" "$drive/out/Trial-files/$main" || fail_now "the unpacked program differs"

# The Linux archive's command makes the same launcher of the same program.
mkdir "$work/linux" "$work/app"
tar xzf "$tgz" -C "$work/linux" || fail_now "tar"
cp "$program" "$work/app/"
env -i "$work/linux/tarvos-onefile-$version-linux-x86_64/bin/tarvos-onefile" -q --level 9 --product Trial \
  --template '{PROGRAM_DIR}\{PRODUCT}-files' "$work/app" "$main" "$work/App.exe" || fail_now "the Linux command"
cmp -s "$work/App.exe" "$drive/out/App.exe" || fail_now "the Windows and the Linux command made different launchers"
echo "zip: tarvos-onefile.exe $version made a launcher of $main in a fresh prefix; it ran it (status $status)"
