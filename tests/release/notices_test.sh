#!/usr/bin/env bash
# scripts/third-party-notices.sh stops at what it has no rule for instead of leaving it out of the
# notices: release build trees whose maps gain one more input, an object of unknown origin or a library
# from a package no rule covers, make it fail and name the input; the maps as they are give the
# committed THIRD-PARTY-NOTICES. What the launcher image gains (a new import, a file only the commands
# had) is listed under "In every launcher" and counted in the image's table.
#   notices_test.sh SOURCE_ROOT RELEASE_WORK     (RELEASE_WORK: a release's build/release-work)
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: notices_test.sh SOURCE_ROOT RELEASE_WORK" >&2; exit 2; }
root=$(cd "$1" && pwd)
release_work=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/test-helpers.sh"
make_work
copy_trees() {
  rm -rf "$work/host" "$work/windows"
  for tree in host windows; do
    mkdir -p "$work/$tree"
    cp "$release_work/$tree/CMakeCache.txt" "$work/$tree/"
    cp -r "$release_work/$tree/maps" "$work/$tree/"
  done
}

copy_trees
"$root/scripts/third-party-notices.sh" "$work/host" "$work/windows" >"$work/notices" || fail "the maps as they are"
cmp -s "$work/notices" "$root/THIRD-PARTY-NOTICES" || fail "the maps as they are give another THIRD-PARTY-NOTICES"

# Copies of the trees whose map MAP gains INPUT, 16 bytes in its first .text section.
with_input() { # with_input MAP INPUT
  copy_trees
  awk -v input="$2" '{ print } /^\.text / && !done { printf " .text          0x0000000000001000       0x10 %s\n", input; done = 1 }' \
    "$release_work/$1" >"$work/$1"
}

# A static library that an installed package holds and no rule covers: clang's fuzzer runtime, which
# the set-up installs (the system's libzstd, the likelier slip, is not installed: every zstd of the
# build comes from the project's sources).
uncovered=$(find /usr/lib/llvm-* -name 'libclang_rt.fuzzer*.a' 2>/dev/null | sort | head -n 1)
uncovered_owner=$(dpkg -S "$uncovered" 2>/dev/null | cut -d: -f1)
[ -n "$uncovered_owner" ] || fail "no Debian package holds clang's fuzzer runtime '$uncovered'"

# map | input added | what the failure must say
cases=(
  "windows/maps/tarvos-launcher-image.exe.map|CMakeFiles/elsewhere/libextra.a(extra.o)|unknown origin: CMakeFiles/elsewhere/libextra.a(extra.o)"
  "host/maps/tarvos-onefile.map|$uncovered(FuzzerLoop.o)|Debian package $uncovered_owner, which no rule covers"
  "windows/maps/tarvos-onefile.exe.map|/nonexistent/libmystery.a(a.o)|no Debian package holds /nonexistent/libmystery.a"
)
for case in "${cases[@]}"; do
  IFS='|' read -r map input message <<<"$case"
  with_input "$map" "$input"
  if "$root/scripts/third-party-notices.sh" "$work/host" "$work/windows" >/dev/null 2>"$work/err"; then
    fail "$input in $map was accepted"
  elif ! grep -qF "$message" "$work/err"; then
    fail "$input in $map: the message '$(cat "$work/err")' does not say '$message'"
  fi
done

# What the launcher image gains goes to "In every launcher", and only there; the image's count of
# that component and license grows by one: a new import library (a new DLL the launcher imports), and
# one of zstd's compressor files, which until then only the commands held.
half() { # half NAME FILE: the words of that half of the notices
  awk -v name="$1" '
    /^(In every launcher|In the commands only)$/ { taking = ($0 == name); next }
    taking' "$2" | tr -s ' \n' '\n'
}
image_count() { # image_count COMPONENT LICENSE FILE: the image's number in the table
  awk -v c="$1" -v l="$2" '
    /^share\/tarvos-onefile\/tarvos-launcher-image.exe/ { taking = 1; next }
    taking && /^$/ { exit }
    taking && index($0, "    " c " ") == 1 && index($0, " " l " ") { print $NF }' "$3"
}
image_map=windows/maps/tarvos-launcher-image.exe.map
mingw_lib=$(dirname "$(x86_64-w64-mingw32-gcc-posix -print-file-name=libkernel32.a)")
# input | file the notices name | component | license
gains=(
  "$mingw_lib/libuser32.a(libuser32s00123.o)|libuser32.a|mingw-w64 runtime|ZPL-2.1"
  "libzstd_decoder.a(zstd_compress.c.obj)|lib/compress/zstd_compress.c|zstd|BSD-3-clause or GPL-2"
)
for gain in "${gains[@]}"; do
  IFS='|' read -r input file component license <<<"$gain"
  with_input "$image_map" "$input"
  if ! "$root/scripts/third-party-notices.sh" "$work/host" "$work/windows" >"$work/gained" 2>"$work/err"; then
    fail "$input in the image's map: $(cat "$work/err")"
    continue
  fi
  half "In every launcher" "$work/gained" | grep -qxF "$file" || fail "$input: $file is not under \"In every launcher\""
  half "In the commands only" "$work/gained" | grep -qxF "$file" && fail "$input: $file is still under \"In the commands only\""
  before=$(image_count "$component" "$license" "$root/THIRD-PARTY-NOTICES")
  after=$(image_count "$component" "$license" "$work/gained")
  { [ -n "$before" ] && [ "$after" = $((before + 1)) ]; } ||
    fail "$input: the image's count of $component ($license) went from '$before' to '$after'"
done

finish "notices: the maps give THIRD-PARTY-NOTICES; unknown inputs stop the derivation; the image's gains are in every launcher's half"
