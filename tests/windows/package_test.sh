#!/usr/bin/env bash
# The CMake functions from the installed package, in a project with no compiler at all
# (project(x LANGUAGES NONE), configured without a toolchain file, with CC and CXX naming nothing):
# they make the same launcher as the command, CONSOLE gives the console subsystem, tarvos_pack with
# tarvos_add_launcher gives the same launcher as tarvos_add_onefile, a second build does nothing and a
# changed file makes the launcher again; bad settings stop the configuration with a clear message.
#   package_test.sh HOST_BUILD WINDOWS_BUILD APP_DIR
set -uo pipefail
host_build=$1 windows_build=$2 app=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$host_build" --prefix "$work/prefix" >/dev/null &&
  cmake --install "$windows_build" --prefix "$work/prefix" >/dev/null || { echo "cannot install the package"; exit 1; }
cp -r "$app" "$work/app"

mkdir "$work/project"
cat > "$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(x LANGUAGES NONE)
find_package(TarvosOnefile REQUIRED)
set(settings TEMPLATE "{PROGRAM_DIR}\\unpacked" COMPANY "Package Co" PRODUCT "Package Pröduct" VERSION 2.3.4.5)
tarvos_add_onefile(app APP_DIR "${APP}" MAIN child.exe LEVEL 3 ${settings} VERSION "${APP_VERSION}")
tarvos_add_onefile(app_console APP_DIR "${APP}" MAIN child.exe LEVEL 3 ${settings} CONSOLE
                   OUTPUT_NAME app-console OUTPUT_DIRECTORY launchers)
tarvos_pack(OUTPUT app.container APP_DIR "${APP}" MAIN child.exe LEVEL 3)
tarvos_add_launcher(from_blob BLOB app.container ${settings})
CMAKE
configure() { # configure <build dir> <app version>
  env CC=/nonexistent/cc CXX=/nonexistent/c++ cmake -S "$work/project" -B "$1" -G Ninja \
    -DCMAKE_PREFIX_PATH="$work/prefix" -DAPP="$work/app" -DAPP_VERSION="$2"
}
configure "$work/build" 2.3.4.5 >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }

"$work/prefix/bin/tarvos-onefile" -q --level 3 --template '{PROGRAM_DIR}\unpacked' --company "Package Co" \
  --product "Package Pröduct" --app-version 2.3.4.5 "$work/app" child.exe "$work/direct.exe" || fail "the command"
cmp -s "$work/direct.exe" "$work/build/app.exe" || fail "tarvos_add_onefile's launcher differs from the command's"
cmp -s "$work/build/app.exe" "$work/build/from_blob.exe" ||
  fail "tarvos_pack + tarvos_add_launcher give another launcher than tarvos_add_onefile"
"$here/check_image.sh" "$work/build/app.exe" "Package Co" "Package Pröduct" 2.3.4.5 >/dev/null ||
  fail "image of the package's launcher"
"$here/check_image.sh" --console "$work/build/launchers/app-console.exe" "Package Co" "Package Pröduct" 2.3.4.5 \
  >/dev/null || fail "image of the package's console launcher"

cmake --build "$work/build" >"$work/rebuild.log" 2>&1 || fail "second build"
grep -q "no work to do" "$work/rebuild.log" || { cat "$work/rebuild.log"; fail "a second build did something"; }
printf 'changed\n' >> "$work/app/a.txt"
cmake --build "$work/build" >/dev/null 2>&1 || fail "build after a change"
if cmp -s "$work/direct.exe" "$work/build/app.exe"; then fail "a changed file left the launcher as it was"; fi

if configure "$work/bad" 1.2.3 >"$work/bad.log" 2>&1; then fail "a bad VERSION was accepted"; fi
grep -q "app: bad launcher settings" "$work/bad.log" && grep -q "1.2.3" "$work/bad.log" ||
  { cat "$work/bad.log"; fail "a bad VERSION gives no clear message"; }

[ "$failures" -eq 0 ] || exit 1
echo "package checks passed"
