#!/usr/bin/env bash
# The tarvos-onefile command, from a package installed the way users install it: its help, its
# refusals of bad settings (non-zero, a message naming the setting, no output file), and builds that
# give byte-identical launchers for the same inputs and different ones for a changed file.
#   command_test.sh HOST_BUILD WINDOWS_BUILD APP_DIR FIXTURE_TOOL
set -uo pipefail
host_build=$1 windows_build=$2 app=$3 fixture_tool=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/test-helpers.sh"
make_work

{ cmake --install "$host_build" --prefix "$work/prefix" >/dev/null &&
  cmake --install "$windows_build" --prefix "$work/prefix" >/dev/null; } || { echo "cannot install the package"; exit 1; }
command=$work/prefix/bin/tarvos-onefile

help=$("$command" --help) || fail "--help exits non-zero"
for option in --template --company --product --app-version --icon --progress-window --failure-dialog \
  --parallel-unpack --level --window-log --quiet --version; do
  grep -q -- "$option" <<<"$help" || fail "--help does not explain $option"
done
grep -q '{CACHE_DIR}\\{PRODUCT}\\{VERSION}' <<<"$help" || fail "--help does not give the default template"
# The variables come from the launcher's own table (a native test compares the two).
sed -n '/^Template variables:/,$p' <<<"$help" | grep -q 'TIME_US' || fail "--help lists no template variables"
"$command" --version | grep -q '^tarvos-onefile [0-9]' || fail "--version"

# refused <what> <message pattern> <arguments...>: non-zero, the message, nothing at the output path.
refused() {
  local what=$1 pattern=$2
  shift 2
  local out="$work/refused.exe" err
  rm -f "$out"
  if err=$("$command" "$@" 2>&1 >/dev/null); then fail "$what: accepted"; fi
  grep -a -q -- "$pattern" <<<"$err" || fail "$what: message '$err' lacks '$pattern'"
  [ ! -e "$out" ] || fail "$what: left an output file"
  ! ls "$work"/*.partial >/dev/null 2>&1 || fail "$what: left a temporary file"
}
printf 'not an icon' > "$work/not.ico"
refused "three-part version" "app-version '1.2.3' can't be used" --app-version 1.2.3 "$app" child.exe "$work/refused.exe"
refused "version part above 65535" "version '1.2.3.65536'" --app-version 1.2.3.65536 "$app" child.exe "$work/refused.exe"
refused "control character in the company" "company" --company $'two\nlines' "$app" child.exe "$work/refused.exe"
refused "product that is not UTF-8" "product" --product $'caf\xe9' "$app" child.exe "$work/refused.exe"
refused "icon that is not an .ico" "icon '$work/not.ico' can't be used" --icon "$work/not.ico" "$app" child.exe "$work/refused.exe"
refused "unknown template variable" "unknown variable '{NOPE}'" --template '{CACHE_DIR}\{NOPE}' "$app" child.exe "$work/refused.exe"
refused "window above 2^27" "window-log must be a number from 10 to 27" --window-log 28 "$app" child.exe "$work/refused.exe"
refused "missing main program" "main program 'nothing.exe' not found" "$app" nothing.exe "$work/refused.exe"
refused "missing application directory" "application directory" "$work/none" child.exe "$work/refused.exe"
refused "wrong command line" "expected APP_DIR, MAIN and OUTPUT.exe" "$app" child.exe
refused "progress window of a console launcher" "--progress-window can't be used with --console" --console \
  --progress-window "$app" child.exe "$work/refused.exe"

# Reproducible: the same inputs give the same bytes, also from two separate builds.
cp -r "$app" "$work/app"
# (The same output name: the product, and so the launcher, is named after it.)
mkdir -p "$work/again"
"$command" -q "$work/app" child.exe "$work/first.exe" || fail "first build"
"$command" -q "$work/app" child.exe "$work/again/first.exe" || fail "second build"
cmp -s "$work/first.exe" "$work/again/first.exe" || fail "two builds from the same inputs differ"
printf 'changed\n' >> "$work/app/a.txt"
"$command" -q "$work/app" child.exe "$work/again/first.exe" || fail "build after a change"
if cmp -s "$work/first.exe" "$work/again/first.exe"; then fail "a changed file gives the same launcher"; fi

# Non-default settings land in the image.
"$fixture_tool" icon "$work/custom.ico"
"$command" -q --company 'Other Co' --product 'Other Product' --app-version 7.8.9.10 --icon "$work/custom.ico" \
  "$work/app" child.exe "$work/custom.exe" || fail "build with settings"
"$(dirname "$0")/check_image.sh" "$work/custom.exe" 'Other Co' 'Other Product' 7.8.9.10 "$work/custom.ico" ||
  fail "image of the launcher with settings"

# The window asked for is the container's, which every start decodes with.
"$command" -q --window-log 10 "$work/app" child.exe "$work/window.exe" || fail "build with --window-log"
"$command" list "$work/window.exe" | grep -q '^window     2^10 (1 KiB)$' ||
  fail "--window-log 10 gives: $("$command" list "$work/window.exe" | grep '^window')"

finish "command checks passed"
