#!/usr/bin/env bash
# Every link of every Markdown document a package ships leads to something in that package: in the
# tar.gz and the zip the documents sit at the top of the folder, in the Debian package below
# /usr/share/doc/tarvos-onefile, compressed (its copy of a document links to the files by the names
# they have there). A link to a file needs the file; one to a heading (#name, or file.md#name) needs a
# heading that GitHub's renderer would give that name. Links inside code are text, not links.
#   links_test.sh RELEASE_DIR VERSION DOCUMENT...    (the shipped documents, as cmake/Release.cmake names them)
set -uo pipefail
[ $# -ge 3 ] || { echo "usage: links_test.sh RELEASE_DIR VERSION DOCUMENT..." >&2; exit 2; }
release=$(cd "$1" && pwd)
version=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/markdown-links.sh"
. "$here/../common/test-helpers.sh"
shift 2
export LC_ALL=C
linux=tarvos-onefile-$version-linux-x86_64
windows=tarvos-onefile-$version-windows-x64
deb=tarvos-onefile_${version}_amd64.deb
make_work
mkdir "$work/tgz" "$work/zip" "$work/deb"
{ tar xzf "$release/$linux.tar.gz" -C "$work/tgz" && unzip -q "$release/$windows.zip" -d "$work/zip" &&
  dpkg-deb -x "$release/$deb" "$work/deb"; } || fail_now "cannot unpack the release in $release"

checked=0
for document in "$@"; do
  [[ $document == *.md ]] || continue
  markdown_check tar.gz "$work/tgz/$linux" "$document" || failures=$((failures + 1))
  markdown_check zip "$work/zip/$windows" "$document" || failures=$((failures + 1))
  markdown_check "the Debian package" "$work/deb/usr/share/doc/tarvos-onefile" "$document.gz" || failures=$((failures + 1))
  checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || fail "no Markdown document among $*"

finish "links: every link of the shipped documents leads into its package"
