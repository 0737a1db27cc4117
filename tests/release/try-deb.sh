#!/usr/bin/env bash
# The Debian package as a Debian 12 user gets it, run inside a fresh Debian 12 root:
#   tests/fresh-root.sh --with build/release/tarvos-onefile_<version>_amd64.deb [--with PROGRAM.exe] \
#     -- tests/release/try-deb.sh
# apt-get installs the package from /tmp/with/ and adds no other package (a fresh system has all it
# depends on); the command is on PATH and shows the package's version; a
# CMake project with LANGUAGES NONE and no CMAKE_PREFIX_PATH finds the package (cmake and make are
# installed for it, as its user would) and makes the same launcher as the command; removing the package
# leaves none of its files. The launcher is made of the .exe files given with --with, or of the
# launcher image itself when there are none.
#   try-deb.sh [WITH_DIR]      (default /tmp/with)
set -uo pipefail
with=${1:-/tmp/with}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/test-helpers.sh"
# Packages are installed as root, through sudo when run as another user (fresh-root.sh --as-user).
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive LC_ALL=C
deb=$(ls "$with"/tarvos-onefile_*_amd64.deb 2>/dev/null)
{ [ -f "$deb" ] && [ "$(printf '%s\n' "$deb" | wc -l)" -eq 1 ]; } || fail_now "no single tarvos-onefile .deb in $with"
. /etc/os-release
echo "system: $PRETTY_NAME"
make_work

dpkg-query -W -f '${Package}\n' | sort >"$work/before"
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail_now "apt-get install"; }
dpkg-query -W -f '${Package}\n' | sort >"$work/after"
[ "$(comm -13 "$work/before" "$work/after" | paste -sd' ')" = tarvos-onefile ] ||
  fail_now "apt-get installed more than tarvos-onefile: $(comm -13 "$work/before" "$work/after" | paste -sd' ')"
version=$(dpkg-query -W -f '${Version}' tarvos-onefile)
[ "$(command -v tarvos-onefile)" = /usr/bin/tarvos-onefile ] || fail_now "tarvos-onefile is not on PATH"
[ "$(tarvos-onefile --version)" = "tarvos-onefile $version" ] || fail_now "--version: $(tarvos-onefile --version 2>&1)"
echo "installed tarvos-onefile $version, nothing else; depends: $(dpkg-query -W -f '${Depends}' tarvos-onefile)"

mkdir "$work/app"
programs=("$with"/*.exe)
[ -f "${programs[0]}" ] || programs=(/usr/share/tarvos-onefile/tarvos-launcher-image.exe)
cp "${programs[@]}" "$work/app/"
main=$(basename "${programs[0]}")

{ "${sudo_cmd[@]}" apt-get update -q >"$work/update.log" 2>&1 &&
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends cmake make \
  >"$work/cmake.log" 2>&1; } || { cat "$work/update.log" "$work/cmake.log"; fail_now "cannot install cmake and make"; }
mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(trial LANGUAGES NONE)
find_package(TarvosOnefile REQUIRED)
message(STATUS "TarvosOnefile ${TarvosOnefile_VERSION} from ${TarvosOnefile_DIR}")
tarvos_add_onefile(App APP_DIR "${APP}" MAIN "${MAIN}" COMPANY "Trial Co" PRODUCT "Trial" VERSION 1.2.3.4)
CMAKE
(cd "$work" && env -u CMAKE_PREFIX_PATH cmake -S project -B build -G "Unix Makefiles" \
  "-DAPP=$work/app" "-DMAIN=$main" >configure.log 2>&1 && cmake --build build >build.log 2>&1) ||
  { cat "$work"/configure.log "$work"/build.log 2>/dev/null; fail_now "the CMake project"; }
grep "TarvosOnefile $version from /usr/lib/cmake/TarvosOnefile" "$work/configure.log" ||
  { cat "$work/configure.log"; fail_now "find_package did not find the package's $version in /usr"; }
tarvos-onefile -q --company "Trial Co" --product Trial --app-version 1.2.3.4 "$work/app" "$main" "$work/direct.exe" ||
  fail_now "the command made no launcher"
cmp -s "$work/direct.exe" "$work/build/App.exe" || fail_now "the CMake project made another launcher than the command"
tarvos-onefile list "$work/build/App.exe" | grep -q " $main\$" || fail_now "the launcher does not list $main"
echo "a LANGUAGES NONE project without CMAKE_PREFIX_PATH made App.exe ($(stat -c %s "$work/build/App.exe") bytes) of $main"

dpkg -L tarvos-onefile | while IFS= read -r path; do [ -d "$path" ] || printf '%s\n' "$path"; done >"$work/files"
"${sudo_cmd[@]}" apt-get remove --purge -y tarvos-onefile >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail_now "apt-get remove"; }
while IFS= read -r path; do [ ! -e "$path" ] || fail_now "$path is left after the removal"; done <"$work/files"
echo "deb: installed, used from CMake and removed again on $PRETTY_NAME"
