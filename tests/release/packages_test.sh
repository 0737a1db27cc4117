#!/usr/bin/env bash
# The four files of a release, read as a user's tools read them: named by the project's version, a
# SHA256SUMS that sha256sum -c reads, archives with one top folder, no owner, one time and their entries
# in name order, a Debian package whose control data, permissions, Depends and documents are right,
# and the same programs, CMake package and documents in all three; the guide they ship is the user guide
# of the tree the release was made from (RELEASE_DIR/../..), not the repository's own README.
#   packages_test.sh RELEASE_DIR VERSION GUIDE GUIDE_SOURCE DOCUMENT...
# (the shipped documents, the guide's name in the packages and its file in the tree, as
# cmake/Release.cmake names them)
set -uo pipefail
[ $# -ge 5 ] || { echo "usage: packages_test.sh RELEASE_DIR VERSION GUIDE GUIDE_SOURCE DOCUMENT..." >&2; exit 2; }
release=$(cd "$1" && pwd)
version=$2
guide=$3
guide_source_name=$4
guide_source=$release/../../$guide_source_name
shift 4
documents=("$@")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/test-helpers.sh"
linux=tarvos-onefile-$version-linux-x86_64
windows=tarvos-onefile-$version-windows-x64
deb=tarvos-onefile_${version}_amd64.deb
cd "$release" || exit 1
held=$(find . -mindepth 1 -maxdepth 1 -printf '%P\n' | sort | paste -sd' ')
[ "$held" = "SHA256SUMS $linux.tar.gz $windows.zip $deb" ] || fail "the release holds $held"
grep -Evq '^[0-9a-f]{64}  [^ /]+$' SHA256SUMS && fail "SHA256SUMS has a line that is not 'hash  name'"
[ "$(cut -c67- SHA256SUMS | sort | paste -sd' ')" = "$linux.tar.gz $windows.zip $deb" ] || fail "SHA256SUMS names $(cut -c67- SHA256SUMS)"
sha256sum -c --quiet SHA256SUMS || fail "sha256sum -c"

make_work

# tar.gz: one folder, root's, one time, entries in name order (GNU tar: sorted within each folder).
tar tvzf "$linux.tar.gz" >"$work/tar.list" || fail "tar"
awk '{ print $2 }' "$work/tar.list" | sort -u | grep -vqx 0/0 && fail "tar.gz entries with an owner: $(awk '{ print $2 }' "$work/tar.list" | sort -u)"
[ "$(awk '{ print $4 " " $5 }' "$work/tar.list" | sort -u | wc -l)" -eq 1 ] || fail "tar.gz entries with different times"
awk '{ print $6 }' "$work/tar.list" >"$work/tar.names"
grep -vq "^$linux/" "$work/tar.names" && fail "tar.gz entries outside $linux/"
sort -c "$work/tar.names" 2>/dev/null || fail "tar.gz entries not in name order"
# zip: one folder, no Unix owner or extended time fields (0x7875, 0x5455), entries in name order.
zipinfo -1 "$windows.zip" >"$work/zip.names" || fail "zipinfo"
grep -vq "^$windows/" "$work/zip.names" && fail "zip entries outside $windows/"
sort -c "$work/zip.names" 2>/dev/null || fail "zip entries not in name order"
zipinfo -v "$windows.zip" | grep -Eq 'ID 0x(7875|5455|7855)' && fail "zip entries carry Unix owner or time fields"

# The Debian package.
dpkg-deb -f "$deb" >"$work/control" || fail "dpkg-deb -f"
field() { sed -n "s/^$1: //p" "$work/control"; }
[ "$(field Package)" = tarvos-onefile ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
{ [ "$(field Description | wc -w)" -ge 4 ] && [ "$(grep -c '^ ' "$work/control")" -ge 3 ]; } || fail "no real description"
mkdir "$work/deb" "$work/control.d"
{ dpkg-deb -x "$deb" "$work/deb" && dpkg-deb -e "$deb" "$work/control.d"; } || fail "dpkg-deb -x"
dpkg-deb -c "$deb" | awk '{ print $2 }' | sort -u | grep -vqx root/root && fail "files in the .deb not root's"
[ "$(stat -c %a "$work/control.d/md5sums")" = 644 ] || fail "md5sums has permissions $(stat -c %a "$work/control.d/md5sums")"
(cd "$work/deb" && md5sum --quiet -c "$work/control.d/md5sums") || fail "md5sums does not match the files"
dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '^\./usr/' | grep -vqx './' && fail "files outside /usr"
# Every shared library the command needs comes from a package the Depends line names.
depends=$(field Depends)
for library in $(objdump -p "$work/deb/usr/bin/tarvos-onefile" | awk '$1 == "NEEDED" { print $2 }'); do
  package=$(dpkg -S "*/$library" 2>/dev/null | grep -v -e '^diversion' -e '-cross' | head -n 1 | cut -d: -f1)
  case ", $depends," in
    *", $package "* | *", $package,"*) ;;
    *) fail "$library comes from $package, which Depends ($depends) does not name" ;;
  esac
done
doc=$work/deb/usr/share/doc/tarvos-onefile
# Debian's documents: the text ones compressed, pictures as they are, LICENSE in the copyright file.
debian_name() { # debian_name DOCUMENT: its name below /usr/share/doc/tarvos-onefile, none for LICENSE
  case "$1" in
    LICENSE) ;;
    *.png) echo "$1" ;;
    *) echo "$1.gz" ;;
  esac
}
for file in copyright changelog.gz; do
  [ -f "$doc/$file" ] || fail "no /usr/share/doc/tarvos-onefile/$file"
done
for document in "${documents[@]}"; do
  name=$(debian_name "$document")
  [ -z "$name" ] || [ -f "$doc/$name" ] || fail "no /usr/share/doc/tarvos-onefile/$name"
done
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^tarvos-onefile ($version) " || fail "changelog.gz does not start with $version"

# The same programs and the same CMake package everywhere.
mkdir "$work/tgz" "$work/zip"
{ tar xzf "$linux.tar.gz" -C "$work/tgz" && unzip -q "$windows.zip" -d "$work/zip"; } || fail "unpacking"
t=$work/tgz/$linux z=$work/zip/$windows d=$work/deb/usr
cmp -s "$t/bin/tarvos-onefile" "$d/bin/tarvos-onefile" || fail "the .deb's command differs from the tar.gz's"
for file in share/tarvos-onefile/tarvos-launcher-image.exe lib/cmake/TarvosOnefile/TarvosOnefile.cmake \
  lib/cmake/TarvosOnefile/TarvosOnefileConfig.cmake lib/cmake/TarvosOnefile/TarvosOnefileConfigVersion.cmake; do
  { cmp -s "$t/$file" "$z/$file" && cmp -s "$t/$file" "$d/$file"; } || fail "$file differs between the packages"
done
grep -q "set(PACKAGE_VERSION \"$version\")" "$t/lib/cmake/TarvosOnefile/TarvosOnefileConfigVersion.cmake" ||
  fail "the CMake package's version is not $version"
# The Debian package's copies of the Markdown documents differ only where their links lead.
without_link_targets() { sed 's/\](\([^)]*\))/]()/g'; }
for document in "${documents[@]}"; do
  cmp -s "$t/$document" "$z/$document" || fail "$document differs between the archives"
  name=$(debian_name "$document")
  case "$name" in
    "") ;;
    *.md.gz) cmp -s <(zcat "$doc/$name" | without_link_targets) <(without_link_targets <"$t/$document") ||
      fail "the .deb's $document differs in more than its links" ;;
    *.gz) zcat "$doc/$name" | cmp -s - "$t/$document" || fail "the .deb's $document differs" ;;
    *) cmp -s "$doc/$name" "$t/$document" || fail "the .deb's $document differs" ;;
  esac
done
# The shipped guide is the tree's user guide, its links aside (they name the files as shipped).
[ -f "$guide_source" ] || fail "the release's tree has no $guide_source_name"
cmp -s <(without_link_targets <"$t/$guide") <(without_link_targets <"$guide_source") ||
  fail "the packages' $guide is not the tree's $guide_source_name"
{ grep -qF "$(head -n 3 "$t/LICENSE" | tail -n 1)" "$doc/copyright" &&
  grep -qF "$(grep -m 1 -x 'In every launcher' "$t/THIRD-PARTY-NOTICES")" "$doc/copyright"; } ||
  fail "the .deb's copyright file lacks the license or the notices"

finish "packages: $linux.tar.gz, $windows.zip, $deb and SHA256SUMS as they should be"
