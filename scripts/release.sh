#!/usr/bin/env bash
# Builds a release from the committed tree into build/release/:
#   tarvos-onefile-<version>-windows-x64.zip      the command for Windows, the launcher image, the CMake
#                                                 package and the documents (cmake/Release.cmake names them)
#   tarvos-onefile-<version>-linux-x86_64.tar.gz  the same with the command for Linux
#   tarvos-onefile_<version>_amd64.deb            the same under /usr, for Debian 12 and later
#   SHA256SUMS                                    for sha256sum -c
# The version is the CMake project's. Refuses a tree with uncommitted changes, and a release whose
# Linux command needs newer libraries than Debian 12 has, whose THIRD-PARTY-NOTICES no longer matches
# the linker maps of its programs (a build on another system than Debian 12, where releases are built,
# holds other runtime files) or whose Debian package lintian finds errors in. The same commit gives the
# same files, byte for byte, wherever it is built: the time of every file is the commit's
# (SOURCE_DATE_EPOCH), the archives list their files in name order with no owner, the programs hold no
# path of the build.
#   TARVOS_MAINTAINER="Name <address>" scripts/release.sh
# TARVOS_MAINTAINER is the Debian package's Maintainer: who answers for the package and gets the mail
# about it. Without it the release is made all the same, for trying it and for the tests, with the
# commit's committer standing in, and the script says that the field must be set before the package is
# published.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
fail() {
  echo "release: $*" >&2
  exit 1
}

if [ -n "${TARVOS_MAINTAINER:-}" ]; then
  maintainer=$TARVOS_MAINTAINER
  maintainer_notice=
else
  maintainer=$(git log -1 --format='%cn <%ce>')
  maintainer_notice="release: TARVOS_MAINTAINER is not set, so the Debian package's Maintainer field is a stand-in,
  the commit's committer: $maintainer
  It must be set before the package is published: TARVOS_MAINTAINER=\"Name <address>\" scripts/release.sh"
fi
[[ $maintainer =~ ^[^\<\>]+\ \<[^\<\>@]+@[^\<\>@]+\>$ ]] ||
  fail "the Debian package's Maintainer must be \"Name <address>\" (TARVOS_MAINTAINER), not '$maintainer'"
[ -z "$maintainer_notice" ] || echo "$maintainer_notice" >&2

changes=$(git status --porcelain --untracked-files=normal)
if [ -n "$changes" ]; then
  printf '%s\n' "$changes" >&2
  fail "the tree has uncommitted changes; a release is made from a commit"
fi
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export TZ=UTC LC_ALL=C
umask 022

"$root/scripts/setup.sh"
work=$root/build/release-work
release=$root/build/release
# The files are made in $out and take their place in build/release only when all of them are made.
out=$work/out
rm -rf "$work" "$release"
mkdir -p "$out"

log=$work/build.log
echo "release: building (log in $log)"
configure=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOS_BUILD_TESTS=OFF -DTARVOS_RELEASE=ON)
hardening="-D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security"
[ -z "${TARVOS_DEPS_DIR:-}" ] || configure+=("-DZSTD_SOURCE_DIR=$TARVOS_DEPS_DIR/zstd")
build() {
  # The Linux command hardened as Debian builds its programs (cmake/Release.cmake adds the link flags).
  cmake -S . -B "$work/host" "${configure[@]}" "-DTARVOS_WINDOWS_BUILD_DIR=$work/windows" \
    "-DTARVOS_MAINTAINER=$maintainer" "-DCMAKE_C_FLAGS=$hardening" "-DCMAKE_CXX_FLAGS=$hardening" &&
    cmake --build "$work/host" &&
    cmake -S . -B "$work/windows" "${configure[@]}" --toolchain cmake/toolchain-mingw64.cmake \
      "-DTARVOS_HOST_BIN_DIR=$work/host/bin" &&
    cmake --build "$work/windows"
}
if ! build >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  fail "the build failed; see $log"
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/host/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $work/host/CMakeCache.txt"
# The Linux command must run on the oldest system the user guide promises: a command built on a newer
# release asks for newer symbol versions than that system's libraries have, and is not shipped.
scripts/check-symbol-versions.sh "$work/host/bin/tarvos-onefile" >"$work/symbol-versions.txt" 2>&1 ||
  { cat "$work/symbol-versions.txt" >&2; fail "the Linux command needs newer libraries than Debian 12 has: releases are built on Debian 12"; }

scripts/third-party-notices.sh "$work/host" "$work/windows" >"$work/THIRD-PARTY-NOTICES"
if ! diff -u THIRD-PARTY-NOTICES "$work/THIRD-PARTY-NOTICES" >"$work/notices.diff"; then
  cat "$work/notices.diff" >&2
  # The committed file is what a build on Debian 12 contains. Another release's compilers and runtime
  # libraries put other files into the programs (Debian 13's mingw-w64 does), and its file is no file
  # to commit.
  if ! (. /etc/os-release && [ "${ID:-}" = debian ] && [ "${VERSION_ID:-}" = 12 ]); then
    fail "THIRD-PARTY-NOTICES does not match what the programs contain, built with this system's compilers
  and runtime libraries: releases are built on Debian 12, whose build the committed file describes"
  fi
  fail "THIRD-PARTY-NOTICES does not match what the programs contain; after a look at the change above:
  cp $work/THIRD-PARTY-NOTICES THIRD-PARTY-NOTICES   and commit it"
fi

# The archives' trees, from the builds' install components: the command of each platform, the common
# part (launcher image, CMake package) and the documents.
stage=$work/stage
linux=tarvos-onefile-$version-linux-x86_64
windows=tarvos-onefile-$version-windows-x64
install_part() { # install_part TREE DIRECTORY [COMPONENT]
  cmake --install "$1" --prefix "$stage/$2" ${3:+--component "$3"} >/dev/null
}
install_part "$work/host" "$linux" Unspecified
install_part "$work/windows" "$linux" common
install_part "$work/host" "$linux" docs
install_part "$work/windows" "$windows"
install_part "$work/host" "$windows" docs
# Times and permissions as the commit gives them, not as this machine left them.
chmod -R u+rwX,go+rX,go-w "$stage"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

# CPack's archive generators write entries in the order the file system lists them and with the
# builder's user and group: the archives are written here instead, sorted by name, owned by root.
(cd "$stage" && tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
  --mtime="@$SOURCE_DATE_EPOCH" -cf - "$linux") | gzip -9n >"$out/$linux.tar.gz"
# zip -X: no Unix owner or extra time fields; the DOS times are in UTC (TZ above).
(cd "$stage" && find "$windows" -type f | sort | zip -X -9 -q -D "$out/$windows.zip" -@)

# The Debian package through CPack: its control data (with Depends from dpkg-shlibdeps), md5sums and
# name.
if ! cpack --config "$work/host/CPackConfig.cmake" -B "$work/cpack" >>"$log" 2>&1; then
  tail -n 20 "$log" >&2
  fail "cpack failed; see $log"
fi
deb=tarvos-onefile_${version}_amd64.deb
[ -f "$work/cpack/$deb" ] || fail "cpack made no $deb: $(ls "$work/cpack")"
# CPack's Installed-Size adds up every directory's size as the file system reports it (4 KiB each on
# ext4, a few bytes on tmpfs): the package depended on where it was built. dpkg-deb makes it again with
# a size from the files alone, their bytes rounded up to KiB and 1 KiB for each directory.
dpkg-deb -R "$work/cpack/$deb" "$work/deb" || fail "dpkg-deb -R"
size=$(cd "$work/deb" && find . -path ./DEBIAN -prune -o -printf '%y %s\n' |
  awk '$1 == "f" { bytes += $2 } $1 == "d" { directories++ } END { print int((bytes + 1023) / 1024) + directories }')
sed -i "s/^Installed-Size: .*/Installed-Size: $size/" "$work/deb/DEBIAN/control"
dpkg-deb --root-owner-group -Zgzip -b "$work/deb" "$out/$deb" >>"$log" || fail "dpkg-deb -b"
# lintian as Debian's maintainers run it, pedantic and informational tags included: an error or a
# warning stops the release, anything else it says is shown at the end (the developer guide,
# docs/development.md, explains what may be there).
if ! lintian --pedantic --display-info --fail-on error,warning "$out/$deb" >"$work/lintian.txt" 2>>"$log"; then
  cat "$work/lintian.txt" >&2
  fail "lintian finds errors or warnings in $deb (its messages are in $log)"
fi

(cd "$out" && sha256sum "$linux.tar.gz" "$windows.zip" "$deb" >SHA256SUMS)
mv "$out" "$release"
echo "release: $version in $release"
(cd "$release" && stat -c '  %n: %s bytes' "$linux.tar.gz" "$windows.zip" "$deb")
if [ -s "$work/lintian.txt" ]; then
  echo "lintian --pedantic --display-info, no errors or warnings:"
  sed 's/^/  /' "$work/lintian.txt"
else
  echo "lintian --pedantic --display-info: nothing"
fi
[ -z "$maintainer_notice" ] || echo "$maintainer_notice" >&2
