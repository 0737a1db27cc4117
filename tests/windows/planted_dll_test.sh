#!/usr/bin/env bash
# DLLs planted beside a launcher, as in a Downloads folder: uxtheme.dll, dwmapi.dll, cryptbase.dll and
# version.dll (planted.dll under each name: its DllMain notes which program it ran in), with Wine told
# to prefer native DLLs for them, as Windows does for a DLL that isn't a KnownDLL. None of their
# DllMains runs in a launcher: not before its first instruction, not in a long start that shows the
# progress window, not in a failed start that shows the failure dialog; and the launcher still starts
# its application, which still loads a DLL from its own directory by the usual search.
# That the attack is real here, DLL by DLL, the controls show: the launcher of the image of before
# (tests/windows/old-image), and a program with no code of the launcher's (default_search_probe.exe)
# that loads what the windows load by the search order every process starts with. Under Wine 8 the
# launcher of before ran the planted version.dll before its first instruction, through its import of
# shell32, and the program ran the planted uxtheme.dll and version.dll; under Wine 10, whose shell32
# loads no version.dll, the program ran uxtheme.dll alone and the launcher of before none. Wine loads
# neither dwmapi.dll nor cryptbase.dll on these paths, whatever the search order (Windows does:
# uxtheme imports dwmapi, advapi32 cryptbase). A DLL that no control ran is one that this Wine loads on
# none of these paths: that no launcher ran it proves nothing, and its case is reported as skipped; the
# whole test is skipped (status 77) when no control ran any. That no launcher runs any planted DLL is
# checked all the same.
#   planted_dll_test.sh WINE_PREFIX WINDOW_PROBE SEARCH_PROBE PLANTED_DLL FIXTURES WORK_DIR
set -uo pipefail
source_prefix=$1 probe=$2 search_probe=$3 planted=$4 fixtures=$5 work=$6
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/support/window_session.sh"
planted_names="uxtheme dwmapi cryptbase version"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;uxtheme,dwmapi,cryptbase,version=n,b"
title="Corvanta Halden"

# plant CASE LAUNCHER [NAMES]: the launcher (or any program) in $work/CASE with the DLLs beside it.
plant() {
  mkdir -p "$work/$1"
  cp "$2" "$work/$1/"
  local name
  for name in ${3:-$planted_names}; do cp "$planted" "$work/$1/$name.dll"; done
}
# ran_in CASE PROGRAM: the planted DLLs of CASE whose DllMain ran in PROGRAM (a file name).
ran_in() {
  local marker
  for marker in "$work/$1"/*.dll.ran; do
    [ -e "$marker" ] || continue
    grep -qi "\\\\$2\$" <(tr -d '\r' <"$marker") && basename "${marker%.dll.ran}"
  done | sort | tr '\n' ' '
}
never_ran() { # never_ran CASE PROGRAM
  local ran
  ran=$(ran_in "$1" "$2")
  [ -z "$ran" ] || fail "$1: the planted ${ran% }.dll ran in $2"
}

# A long start, with the progress window; its application runs until the window has gone.
plant long "$fixtures/window-many-both.exe"
released="Z:${work//\//\\}\\long\\released"
TEST_CHILD_WAIT_FOR=$released run_probe long progress --release "$released" "$title" window-many-both.exe
expect long window 1
expect long line "Unpacking $title…"
expect long exit 0x0
never_ran long window-many-both.exe

# A failed start without standard streams, with the failure dialog.
plant dialog "$fixtures/window-dialog.exe"
run_probe dialog dialog --no-streams "$title" window-dialog.exe
expect dialog window 1
expect dialog dialog_text "Error, couldn't find attached data header."
expect dialog exit 0x2
never_ran dialog window-dialog.exe

# A launcher with no window, whose application loads a DLL beside itself by its bare name.
plant plain "$fixtures/basic.exe"
run_probe plain none "" basic.exe
expect plain exit 0x0
cp "$planted" "$work/plain/unpacked/helper.dll"
report=$work/plain/report.txt
TEST_CHILD_REPORT="Z:${report//\//\\}" TEST_CHILD_LOAD=helper.dll run_probe plain none "" basic.exe
expect plain exit 0x0
# The report escapes each "\\" as "\\\\".
loaded=$(tr -d '\r' <"$report" 2>/dev/null | sed -n 's/^loaded=//p' | sed 's/\\\\/\\/g')
[ "$loaded" = "Z:${work//\//\\}\\plain\\unpacked\\helper.dll" ] ||
  fail "the application did not load helper.dll from its own directory: loaded='$loaded'"
never_ran plain basic.exe
[ "$(ran_in plain/unpacked child.exe)" = "helper " ] || fail "helper.dll's DllMain didn't run in the application"

# The controls: the launcher of before, and a program loading by the usual search order.
plant old "$fixtures/old-removal-now-2.exe"
run_probe old none "" old-removal-now-2.exe
old_ran=$(ran_in old old-removal-now-2.exe)
control_ran=""
for name in $planted_names; do
  # One at a time: a planted DLL that exports nothing ends the program that calls into it.
  plant "search-$name" "$search_probe" "$name"
  (cd "$work/search-$name" && timeout 60 "$TARVOS_WINE" default_search_probe.exe </dev/null >/dev/null 2>&1)
  control_ran+=$(ran_in "search-$name" default_search_probe.exe)
  plant "restricted-$name" "$search_probe" "$name"
  (cd "$work/restricted-$name" && timeout 60 "$TARVOS_WINE" default_search_probe.exe restricted </dev/null >/dev/null 2>&1) ||
    fail "restricted-$name: default_search_probe failed"
  never_ran "restricted-$name" default_search_probe.exe
done
echo "by the usual search order, the planted DLLs that ran: ${control_ran:-none }(the launcher of before: ${old_ran:-none})"
shown=""
for name in $planted_names; do
  case " $old_ran $control_ran" in
    *" $name "*) shown+="$name " ;;
    *) echo "SKIPPED: $name.dll: no control ran it (neither the launcher of before nor a program loading by" \
      "the usual search order): this Wine loads it on none of these paths, and that no launcher ran it proves nothing" ;;
  esac
done

[ "$failures" -eq 0 ] || exit 1
end_window_session
trap - EXIT
rm -rf "$work"
if [ -z "$shown" ]; then
  echo "SKIPPED: no control ran any planted DLL: this Wine loads none on these paths, and that no launcher ran one proves nothing"
  exit 77
fi
echo "no planted DLL ran in a launcher; shown for: ${shown% }"
