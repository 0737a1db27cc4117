#!/usr/bin/env bash
# Links in the application directory, one table for both commands: for each fixture the Linux command
# and tarvos-onefile.exe under Wine either both make the launcher, byte for byte the same, or both
# refuse it with the same message (paths as each host writes them) and leave nothing behind.
# Wine doesn't list a dangling link or links in a loop at all, so there the Windows command can't see
# them: it makes the launcher of the directory without them (the unit tests cover what it decides on
# Windows, where they are listed).
#   links_test.sh HOST_BIN WINDOWS_COMMAND IMAGE WINE_PREFIX
set -uo pipefail
host_bin=$1 windows_command=$2 image=$3 prefix=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/program-image.sh"
. "$here/../common/test-helpers.sh"
# The links lead to final paths, so the work directory is spelled as its own final path.
make_work
command=$host_bin/tarvos-onefile
cd "$work" || exit 1
echo outside > outside.txt
mkdir outdir && echo outside > outdir/file.txt

# The fixture of a row: an application with a main program and a subdirectory, and the row's links.
make_fixture() {
  rm -rf app applink
  mkdir -p app/sub
  write_program_image app/main.exe main
  echo data > app/sub/data.txt
  case $1 in
    file-inside) ln -s sub/data.txt app/f ;;
    directory-inside) ln -s sub app/d ;;
    file-out) ln -s ../outside.txt app/out.txt ;;
    directory-out) ln -s ../outdir app/outdir ;;
    dangling) ln -s nothing app/dangling ;;
    loop) ln -s b app/a && ln -s a app/b ;;
    up) ln -s .. app/up ;;
    up-from-sub) ln -s .. app/sub/up ;;
    itself) ln -s "$work/app" app/itself ;;
    app-is-a-link) ln -s app applink ;;
    pipe) mkfifo app/pipe ;;
  esac
}

# Windows' lines as Linux writes them: "Z:\tmp\x" is "/tmp/x", "app\sub" is "app/sub".
as_linux_paths() { tr -d '\r' | sed -e "s|'Z:\\\\|'/|g" -e 's|\\|/|g'; }

# row NAME APP_DIR EXPECTED [HIDDEN...]
#   EXPECTED is "made ENTRY..." (the launcher holds these entries) or the lines both commands refuse
#   the directory with, "|" between lines; HIDDEN are the links Wine doesn't list.
row() {
  local name=$1 app=$2 expected=$3
  shift 3
  make_fixture "$name"
  rm -f linux.exe windows.exe ./*.partial
  "$command" -q --image "$image" --product Links "$app" main.exe linux.exe 2> linux.txt
  local linux_status=$?
  wine_run "$windows_command" -q --image "$image" --product Links "$app" main.exe windows.exe 2> windows-raw.txt
  local windows_status=$?
  as_linux_paths < windows-raw.txt > windows.txt
  ls ./*.partial >/dev/null 2>&1 && fail "$name: a temporary file is left"

  if [ "${expected%% *}" = made ]; then
    [ "$linux_status" -eq 0 ] || fail "$name: the Linux command refused: $(cat linux.txt)"
    [ "$windows_status" -eq 0 ] || fail "$name: the Windows command refused: $(cat windows.txt)"
    cmp -s linux.exe windows.exe || fail "$name: the launchers differ"
    local entry
    for entry in ${expected#made}; do
      "$command" list linux.exe | grep -q " $entry\$" || fail "$name: no entry $entry"
    done
    return
  fi
  [ "$linux_status" -eq 1 ] || fail "$name: the Linux command: exit $linux_status, wanted 1"
  printf 'tarvos-onefile: %s\n' "${expected//|/$'\n'tarvos-onefile: }" > expected.txt
  cmp -s expected.txt linux.txt || fail "$name: the Linux command said '$(cat linux.txt)'"
  [ ! -e linux.exe ] || fail "$name: the Linux command wrote a launcher"
  if [ $# -eq 0 ]; then
    [ "$windows_status" -eq 1 ] || fail "$name: the Windows command: exit $windows_status, wanted 1"
    cmp -s expected.txt windows.txt || fail "$name: the Windows command said '$(cat windows.txt)'"
    [ ! -e windows.exe ] || fail "$name: the Windows command wrote a launcher"
    return
  fi
  # Without what Wine doesn't list, the Linux command makes the launcher the Windows command made.
  [ "$windows_status" -eq 0 ] || fail "$name: the Windows command refused: $(cat windows.txt)"
  rm "$@"
  "$command" -q --image "$image" --product Links "$app" main.exe without.exe || fail "$name: the Linux command without $*"
  cmp -s without.exe windows.exe || fail "$name: the Windows command packed more than the directory without $*"
}

leads_out="leads out of the application directory to"
row file-inside app "made f sub/data.txt"
row directory-inside app "made d/data.txt sub/data.txt"
row file-out app "link 'app/out.txt' $leads_out '$work/outside.txt'"
row directory-out app "link 'app/outdir' $leads_out '$work/outdir'"
row dangling app "link 'app/dangling' leads nowhere" app/dangling
row loop app "link 'app/a' makes a loop|link 'app/b' makes a loop" app/a app/b
row up app "link 'app/up' $leads_out '$work'"
row up-from-sub app "link 'app/sub/up' makes a loop"
row itself app "link 'app/itself' makes a loop"
row app-is-a-link applink "made sub/data.txt"
# Wine shows a pipe as a plain file; read, it would wait for a writer forever.
row pipe app "cannot pack 'app/pipe': not a regular file or directory"

finish "Both commands treat links alike"
