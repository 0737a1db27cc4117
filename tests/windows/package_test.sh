#!/usr/bin/env bash
# The CMake functions from the installed package, in a project with no compiler at all
# (project(x LANGUAGES NONE), configured without a toolchain file, with CC and CXX naming nothing), with
# Ninja and with Unix Makefiles: they make the same launcher as the command, CONSOLE gives the console
# subsystem, tarvos_pack with tarvos_add_launcher gives the same launcher as tarvos_add_onefile. After
# each kind of change to the application directory the next build makes every launcher again, the same
# as the command makes from the directory then, and a build with nothing changed makes nothing. Bad
# settings stop the configuration with a clear message. REMOVE_UNUSED_AFTER reaches the launcher, and is
# refused with a template whose last component names no version. PROGRESS_WINDOW, FAILURE_DIALOG and
# PARALLEL_UNPACK reach the launcher, and either window with CONSOLE stops the configuration. A template
# outside the user's own folders gets the command's warning when the project is configured, none when it
# is built, and none with TARVOS_ONEFILE_WARNINGS=OFF.
#   package_test.sh HOST_BUILD WINDOWS_BUILD APP_DIR
set -uo pipefail
host_build=$1 windows_build=$2 app_fixture=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/test-helpers.sh"
make_work

{ cmake --install "$host_build" --prefix "$work/prefix" >/dev/null &&
  cmake --install "$windows_build" --prefix "$work/prefix" >/dev/null; } || { echo "cannot install the package"; exit 1; }
command=$work/prefix/bin/tarvos-onefile

mkdir "$work/project"
cat > "$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(x LANGUAGES NONE)
find_package(TarvosOnefile REQUIRED)
set(settings TEMPLATE "{PROGRAM_DIR}\\unpacked" PRODUCT "Package Pröduct")
# A ";" in a setting stays in it.
set(company "Package Co; Ltd")
tarvos_add_onefile(app APP_DIR "${APP}" MAIN child.exe LEVEL 3 ${settings} COMPANY "${company}"
                   VERSION "${APP_VERSION}")
tarvos_add_onefile(app_console APP_DIR "${APP}" MAIN child.exe LEVEL 3 ${settings} COMPANY "${company}"
                   VERSION 2.3.4.5 CONSOLE OUTPUT_NAME app-console OUTPUT_DIRECTORY launchers)
tarvos_pack(OUTPUT app.container APP_DIR "${APP}" MAIN child.exe LEVEL 3)
tarvos_add_launcher(from_blob BLOB app.container ${settings} COMPANY "${company}" VERSION 2.3.4.5)
CMAKE
settings=(--template '{PROGRAM_DIR}\unpacked' --company "Package Co; Ltd" --product "Package Pröduct"
          --app-version 2.3.4.5)
configure() { # configure <generator> <build dir> <application directory> <app version>
  env CC=/nonexistent/cc CXX=/nonexistent/c++ cmake -S "$work/project" -B "$2" -G "$1" \
    -DCMAKE_PREFIX_PATH="$work/prefix" -DAPP="$3" -DAPP_VERSION="$4"
}
launchers=(app.exe launchers/app-console.exe from_blob.exe)
times() { (cd "$build" && find "${launchers[@]}" -printf '%T@ %p\n'); }

# builds_again <case>: the build makes every launcher again, as the command makes it now.
builds_again() {
  cmake --build "$build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "$generator, $1: build"; return; }
  local made
  made=$(grep -c -e "Making the launcher" -e "Packing" "$work/build.log")
  [ "$made" -eq 4 ] || { cat "$work/build.log"; fail "$generator, $1: $made of the 4 steps ran"; }
  "$command" -q --level 3 "${settings[@]}" "$app" child.exe "$work/direct.exe" || fail "$generator, $1: the command"
  cmp -s "$work/direct.exe" "$build/app.exe" || fail "$generator, $1: the launcher is not the command's"
  cmp -s "$build/app.exe" "$build/from_blob.exe" || fail "$generator, $1: from_blob is not the same launcher"
}
# builds_nothing <case>: a build that runs the check alone and makes no launcher again.
builds_nothing() {
  local before
  before=$(times)
  cmake --build "$build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "$generator, $1: build"; return; }
  if grep -q -e "Making the launcher" -e "Packing" "$work/build.log"; then
    cat "$work/build.log"
    fail "$generator, $1: a build with nothing changed made something"
  fi
  [ "$(times)" = "$before" ] || fail "$generator, $1: a launcher's time changed"
}
lists() { # lists <case> <name>: the launcher holds an entry of that name
  "$command" list "$build/app.exe" | grep -q "  $2\$" || fail "$generator, $1: no entry '$2'"
}
lacks() {
  if "$command" list "$build/app.exe" | grep -q "  $2\$"; then fail "$generator, $1: still an entry '$2'"; fi
}

for generator in Ninja "Unix Makefiles"; do
  id=${generator// /-}
  app=$work/app-$id build=$work/build-$id
  cp -r "$app_fixture" "$app"
  ln -s a.txt "$app/alias.txt"
  configure "$generator" "$build" "$app" 2.3.4.5 >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "$generator: configure"; continue; }
  # The command's warning about the template, once per launcher when the project is configured; the
  # build steps run the command with -q.
  warned=$(grep -Fxc "    tarvos-onefile: warning: template '{PROGRAM_DIR}\\unpacked' is outside the user's own folders ({CACHE_DIR}, {HOME}): whoever else can write to the launcher's folder can change what the application runs" "$work/configure.log")
  [ "$warned" -eq 3 ] || { cat "$work/configure.log"; fail "$generator: $warned warnings about the template, wanted 3"; }
  builds_again "first build"
  if grep -q "warning: template" "$work/build.log"; then fail "$generator: the build warns again"; fi
  "$here/check_image.sh" "$build/app.exe" "Package Co; Ltd" "Package Pröduct" 2.3.4.5 >/dev/null ||
    fail "$generator: image of the package's launcher"
  "$here/check_image.sh" --console "$build/launchers/app-console.exe" "Package Co; Ltd" "Package Pröduct" 2.3.4.5 \
    >/dev/null || fail "$generator: image of the package's console launcher"
  builds_nothing "second build"

  # Each case, then a build that makes nothing again. The content change keeps the size, and the copy
  # keeps both size and an old modification time: only the change time tells.
  printf 'CHANGED' | dd of="$app/a.txt" conv=notrunc status=none
  builds_again "content changed"
  builds_nothing "after a changed content"
  printf 'added\n' > "$app/added.txt"
  builds_again "file added"
  lists "file added" added.txt
  builds_nothing "after an added file"
  rm "$app/d1/side.txt"
  builds_again "file deleted"
  lacks "file deleted" d1/side.txt
  builds_nothing "after a deleted file"
  mv "$app/one.bin" "$app/two.bin"
  builds_again "file renamed"
  lists "file renamed" two.bin
  lacks "file renamed" one.bin
  builds_nothing "after a renamed file"
  mv "$app/d1" "$app/e1"
  builds_again "directory renamed"
  lists "directory renamed" e1/d2/d3/d4/deep.txt
  builds_nothing "after a renamed directory"
  head -c "$(stat -c %s "$app/crc0.bin")" /dev/zero | tr '\0' 'o' > "$work/old.bin"
  touch -d '2001-02-03 04:05:06' "$work/old.bin"
  cp -p "$work/old.bin" "$app/crc0.bin"
  builds_again "file copied in with an old time stamp"
  builds_nothing "after a file copied in with an old time stamp"
  ln -sfn added.txt "$app/alias.txt"
  builds_again "link retargeted"
  builds_nothing "after a retargeted link"
done

if configure Ninja "$work/bad" "$app" 1.2.3 >"$work/bad.log" 2>&1; then fail "a bad VERSION was accepted"; fi
{ grep -q "app: bad launcher settings" "$work/bad.log" && grep -q "1.2.3" "$work/bad.log"; } ||
  { cat "$work/bad.log"; fail "a bad VERSION gives no clear message"; }
if configure Ninja "$work/empty" "$app" "" >"$work/empty.log" 2>&1; then fail "an empty VERSION was accepted"; fi
grep -q "tarvos_add_onefile(app): VERSION needs a value" "$work/empty.log" ||
  { cat "$work/empty.log"; fail "an empty VERSION gives no clear message"; }

# REMOVE_UNUSED_AFTER is the command's --remove-unused-after, checked when the project is configured.
mkdir "$work/removal"
cat > "$work/removal/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(removal LANGUAGES NONE)
find_package(TarvosOnefile REQUIRED)
tarvos_add_onefile(removing APP_DIR "${APP}" MAIN child.exe LEVEL 3 TEMPLATE "${TEMPLATE}"
                   REMOVE_UNUSED_AFTER "${DAYS}")
CMAKE
removal() { # removal <build dir> <template> <days>
  cmake -S "$work/removal" -B "$1" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" -DAPP="$app" -DTEMPLATE="$2" \
    -DDAYS="$3" >"$1.log" 2>&1
}
if removal "$work/removal-build" '{CACHE_DIR}\Package\{VERSION}' 0 && cmake --build "$work/removal-build" >/dev/null; then
  "$command" list "$work/removal-build/removing.exe" | grep -q '^removal    of versions unused for 0 days$' ||
    fail "REMOVE_UNUSED_AFTER 0 did not reach the launcher"
else
  cat "$work/removal-build.log"
  fail "a launcher with REMOVE_UNUSED_AFTER"
fi
grep -q "warning: template" "$work/removal-build.log" && fail "a template in the user's own folders is warned about"
# A shared place: the same warning, naming the removal too; the configuration goes on. A project may
# turn the warnings off.
if removal "$work/removal-shared" 'C:\ProgramData\Package\{VERSION}' 7; then
  grep -A2 "^  removing:" "$work/removal-shared.log" | grep -F "template 'C:\\ProgramData\\Package\\{VERSION}' is outside" |
    grep -qF ", and what removing old versions deletes there" ||
    { cat "$work/removal-shared.log"; fail "REMOVE_UNUSED_AFTER in C:\ProgramData: no warning naming the removal"; }
else
  cat "$work/removal-shared.log"
  fail "REMOVE_UNUSED_AFTER in C:\ProgramData stopped the configuration"
fi
cmake -S "$work/removal" -B "$work/removal-unwarned" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" -DAPP="$app" \
  -DTEMPLATE='C:\ProgramData\Package\{VERSION}' -DDAYS=7 -DTARVOS_ONEFILE_WARNINGS=OFF >"$work/removal-unwarned.log" 2>&1 ||
  fail "TARVOS_ONEFILE_WARNINGS=OFF: configure"
grep -q "warning: template" "$work/removal-unwarned.log" && fail "TARVOS_ONEFILE_WARNINGS=OFF still warns"
if removal "$work/removal-bad" '{PROGRAM_DIR}\unpacked' 30; then fail "REMOVE_UNUSED_AFTER without a version was accepted"; fi
grep -q "remove-unused-after '30' can't be used" "$work/removal-bad.log" ||
  { cat "$work/removal-bad.log"; fail "REMOVE_UNUSED_AFTER without a version gives no clear message"; }
if removal "$work/removal-empty" '{CACHE_DIR}\{VERSION}' ""; then fail "an empty REMOVE_UNUSED_AFTER was accepted"; fi
grep -q "REMOVE_UNUSED_AFTER needs a value" "$work/removal-empty.log" ||
  { cat "$work/removal-empty.log"; fail "an empty REMOVE_UNUSED_AFTER gives no clear message"; }

# PROGRESS_WINDOW, FAILURE_DIALOG and PARALLEL_UNPACK are the command's --progress-window,
# --failure-dialog and --parallel-unpack; with CONSOLE the windows are refused when the project is
# configured, as the command refuses them.
mkdir "$work/windows"
cat > "$work/windows/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(windows LANGUAGES NONE)
find_package(TarvosOnefile REQUIRED)
tarvos_add_onefile(windowed APP_DIR "${APP}" MAIN child.exe LEVEL 3 ${WINDOWS})
tarvos_pack(OUTPUT windowed.container APP_DIR "${APP}" MAIN child.exe LEVEL 3)
tarvos_add_launcher(dialog BLOB windowed.container FAILURE_DIALOG ${CONSOLE})
CMAKE
windows() { # windows <build dir> <settings of "windowed"> <CONSOLE or nothing, for "dialog">
  cmake -S "$work/windows" -B "$1" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" -DAPP="$app" -DWINDOWS="$2" \
    -DCONSOLE="$3" >"$1.log" 2>&1
}
if windows "$work/windows-build" "PROGRESS_WINDOW;FAILURE_DIALOG;PARALLEL_UNPACK" "" &&
  cmake --build "$work/windows-build" >/dev/null; then
  "$command" list "$work/windows-build/windowed.exe" |
    grep -q '^features   progress window, failure dialog, parallel unpack$' ||
    fail "PROGRESS_WINDOW, FAILURE_DIALOG and PARALLEL_UNPACK did not reach the launcher"
  "$command" list "$work/windows-build/dialog.exe" | grep -q '^features   failure dialog$' ||
    fail "FAILURE_DIALOG did not reach tarvos_add_launcher's launcher"
else
  cat "$work/windows-build.log"
  fail "launchers with PROGRESS_WINDOW and FAILURE_DIALOG"
fi
if windows "$work/windows-console" "PROGRESS_WINDOW;CONSOLE" ""; then fail "CONSOLE with PROGRESS_WINDOW was accepted"; fi
{ grep -q "windowed: bad launcher settings" "$work/windows-console.log" &&
  grep -q -- "--progress-window can't be used with --console" "$work/windows-console.log"; } ||
  { cat "$work/windows-console.log"; fail "CONSOLE with PROGRESS_WINDOW gives no clear message"; }
if windows "$work/dialog-console" "" CONSOLE; then fail "CONSOLE with FAILURE_DIALOG was accepted"; fi
{ grep -q "dialog: bad launcher settings" "$work/dialog-console.log" &&
  grep -q -- "--failure-dialog can't be used with --console" "$work/dialog-console.log"; } ||
  { cat "$work/dialog-console.log"; fail "CONSOLE with FAILURE_DIALOG gives no clear message"; }

finish "package checks passed"
