#!/usr/bin/env bash
# The Debian package's manual page, read as man reads it: no warning from man --warnings (as lintian
# runs it), no line over 80 columns at MANWIDTH=80, the sections a manual page has in their order,
# every option the command's --help lists described under OPTIONS, the release's version, and every
# file it names under FILES in the package.
#   man_page_test.sh RELEASE_DIR VERSION
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: man_page_test.sh RELEASE_DIR VERSION" >&2; exit 2; }
release=$(cd "$1" && pwd)
version=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/test-helpers.sh"
make_work
dpkg-deb -x "$release/tarvos-onefile_${version}_amd64.deb" "$work/deb" || fail_now "dpkg-deb -x"
page=$work/deb/usr/share/man/man1/tarvos-onefile.1.gz
[ -f "$page" ] || fail_now "the package has no /usr/share/man/man1/tarvos-onefile.1.gz"
export LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80

man --warnings -E UTF-8 -l -Tutf8 -Z "$page" >/dev/null 2>"$work/warnings"
[ ! -s "$work/warnings" ] || fail "man --warnings: $(cat "$work/warnings")"
man -l "$page" 2>/dev/null | col -bx >"$work/page.txt"
[ -s "$work/page.txt" ] || fail "man shows nothing"
width=$(wc -L <"$work/page.txt")
[ "$width" -le 80 ] || fail "lines of $width columns: $(awk 'length > 80' "$work/page.txt" | head -n 3)"

sections=$(grep -E '^[A-Z][A-Z ]+$' "$work/page.txt" | paste -sd'|')
expected="NAME|SYNOPSIS|DESCRIPTION|OPTIONS|EXIT STATUS|FILES|EXAMPLES|SEE ALSO"
[ "$sections" = "$expected" ] || fail "the sections are $sections, not $expected"
grep -q "^tarvos-onefile $version " "$work/page.txt" || fail "the footer does not name tarvos-onefile $version"

# One section's text: from its heading to the next.
section() { awk -v name="$1" '/^[A-Z][A-Z ]+$/ { taking = ($0 == name); next } taking' "$work/page.txt"; }
section OPTIONS >"$work/options"
"$work/deb/usr/bin/tarvos-onefile" --help | grep -oE '^  (-[a-z], )?--[a-z-]+' | grep -oE -- '-{1,2}[a-z-]+' |
  sort -u >"$work/help-options"
[ -s "$work/help-options" ] || fail "no options in --help"
while IFS= read -r option; do
  grep -qE -- "^ +(-[a-z], )?$option( |,|$)" "$work/options" || fail "OPTIONS does not describe $option"
done <"$work/help-options"
section FILES | grep -oE '^ +/[^ ]+' | sed 's/^ *//' >"$work/files"
[ -s "$work/files" ] || fail "FILES names no file"
while IFS= read -r file; do
  [ -e "$work/deb$file" ] || fail "FILES names $file, which the package doesn't hold"
done <"$work/files"

finish "man page: $(wc -l <"$work/page.txt") lines of at most $width columns, no warnings, $(wc -l <"$work/help-options") options"
