#!/usr/bin/env bash
# scripts/third-party-notices.sh stops at what it has no rule for instead of leaving it out of the
# notices: release build trees whose maps gain one more input, an object of unknown origin or a library
# from a package no rule covers, make it fail and name the input; the maps as they are give the
# committed THIRD-PARTY-NOTICES.
#   notices_test.sh SOURCE_ROOT RELEASE_WORK     (RELEASE_WORK: a release's build/release-work)
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: notices_test.sh SOURCE_ROOT RELEASE_WORK" >&2; exit 2; }
root=$(cd "$1" && pwd)
release_work=$(cd "$2" && pwd)
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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

# map | input added to its first .text section | what the failure must say
cases=(
  "windows/maps/tarvos-launcher-image.exe.map|CMakeFiles/elsewhere/libextra.a(extra.o)|unknown origin: CMakeFiles/elsewhere/libextra.a(extra.o)"
  "host/maps/tarvos-onefile.map|/usr/lib/x86_64-linux-gnu/libzstd.a(zstd_compress.o)|Debian package libzstd-dev, which no rule covers"
  "windows/maps/tarvos-onefile.exe.map|/nonexistent/libmystery.a(a.o)|no Debian package holds /nonexistent/libmystery.a"
)
for case in "${cases[@]}"; do
  IFS='|' read -r map input message <<<"$case"
  copy_trees
  awk -v input="$input" '{ print } /^\.text / && !done { printf " .text          0x0000000000001000       0x10 %s\n", input; done = 1 }' \
    "$release_work/$map" >"$work/$map"
  if "$root/scripts/third-party-notices.sh" "$work/host" "$work/windows" >/dev/null 2>"$work/err"; then
    fail "$input in $map was accepted"
  elif ! grep -qF "$message" "$work/err"; then
    fail "$input in $map: the message '$(cat "$work/err")' does not say '$message'"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "notices: the maps give THIRD-PARTY-NOTICES; unknown inputs stop the derivation"
