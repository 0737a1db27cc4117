#!/usr/bin/env bash
# One-time set-up for building tarvos-onefile on Debian 12 or 13: installs the Debian packages the
# build, the tests and the example use, and fetches the zstd sources that every build compiles (the
# launcher's decoder, both commands' compressor), the same on either release.
# Safe to run again: it installs only what is missing and keeps a source tree it already fetched.
#   scripts/setup.sh            (uses sudo for apt-get when not run as root)
#   scripts/setup.sh bench      the same, and the packages the benchmark (bench/run) needs besides
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps=${TARVOS_DEPS_DIR:-$root/build/deps}

packages=(
  # host build: the packer and the native tests (the zstd library comes from the sources fetched
  # below, not from the system)
  cmake ninja-build g++ make zlib1g-dev zstd googletest
  # Windows target: posix-flavour cross compilers, zlib for the target
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  # runner for the Windows programs
  wine64
  # apt-get source, and the tools that unpack a Debian source package
  dpkg-dev xz-utils
  # resource inspection in the image tests, and llvm-readobj for the image's load configuration
  icoutils llvm
  # signing a made launcher in the tests
  osslsigncode openssl
  # the format checks of the sources and of the shell scripts
  clang-format shellcheck
  # the benchmark's report (bench/report) and its tests: the release's own python3, whichever version
  python3
  # the fuzz target: clang with libFuzzer and the sanitizer runtimes (the version-free names, which
  # each release points at its own clang)
  clang libclang-rt-dev
  # the release (scripts/release.sh): its zip archive, unpacked again in its tests, and the Debian
  # package's check
  zip unzip lintian
  # the window tests and the README's screenshots: an X server for Wine to draw on, a window finder,
  # the screenshot and crop tools, and Wine's own fonts (a title bar's buttons are glyphs of Marlett,
  # which wine64 only recommends)
  xvfb xdotool imagemagick fonts-wine
)
# The benchmark's: the sources of its corpus (Python's standard library, beside wine64's files: the
# release's own Python, 3.11 on Debian 12, 3.13 on 13), the NSIS peer, the profiler, and the native
# floors' tools.
bench_packages=(python3-minimal nsis valgrind zstd tar)
case "${1:-}" in
  "") ;;
  bench) packages+=("${bench_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [bench]" >&2; exit 2 ;;
esac

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# zstd comes from Debian 12's own source package, on every release: the launcher's decoder and both
# commands' compressor are built from it, so that a launcher made from the same image and inputs is the
# same file whichever release built the command (Debian 13's libzstd 1.5.7 compresses differently). It
# is fetched through a private apt directory whose source list is derived from this machine's
# configuration (its Debian archive, asked for Debian 12's suite): the system's apt set-up stays
# untouched and apt still checks the signed index and every file's hash.
# Only this script knows the version: every build reads the sources through the link $deps/zstd.
zstd_version=1.5.4+dfsg2-5
zstd_suite=bookworm
zstd_dir=$deps/libzstd-${zstd_version%-*}
if [ ! -f "$zstd_dir/.fetched" ]; then
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || { echo "setup: /etc/os-release names no release (VERSION_CODENAME)" >&2; exit 1; }
  apt_dir=$deps/apt
  rm -rf "$apt_dir" "$zstd_dir"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$deps/fetch"
  list=$apt_dir/sources.list.d/zstd-source.sources
  # Every stanza (deb822) or line (one-line format) of a binary source for this release's own suite
  # becomes a source-package entry for $zstd_suite on the same archive, with the same keys.
  for src in /etc/apt/sources.list.d/*.sources; do
    [ -f "$src" ] || continue
    awk -v codename="$codename" -v suite="$zstd_suite" '
      BEGIN { RS = ""; FS = "\n" }
      {
        deb = 0; ours = 0; out = ""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^#/) continue
          if ($i ~ /^Types:/ && $i ~ /[[:space:]]deb([[:space:]]|$)/) deb = 1
          if ($i ~ /^Suites:/ && (" " substr($i, 8) " ") ~ ("[[:space:]]" codename "[[:space:]]")) ours = 1
          if ($i ~ /^(Types|Suites):/) continue
          out = out $i "\n"
        }
        if (deb && ours) printf "Types: deb-src\nSuites: %s\n%s\n", suite, out
      }' "$src" >>"$list"
  done
  for src in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$src" ] || continue
    awk -v codename="$codename" -v suite="$zstd_suite" '
      $1 == "deb" {
        i = 2
        if ($2 ~ /^\[/) while (i <= NF && $i !~ /\]$/) i++
        if ($2 ~ /^\[/) i++
        if ($(i + 1) != codename) next
        $1 = "deb-src"; $(i + 1) = suite; print
      }' "$src" >>"$apt_dir/sources.list.d/zstd-source.list"
  done
  [ -s "$list" ] || [ -s "$apt_dir/sources.list.d/zstd-source.list" ] ||
    { echo "setup: no apt source under /etc/apt serves the suite $codename" >&2; exit 1; }
  apt_opts=(-o Dir::Etc::sourcelist=/dev/null -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
            -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
            -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
  if [ "$(id -u)" -eq 0 ]; then apt_opts+=(-o APT::Sandbox::User=root); fi
  apt-get "${apt_opts[@]}" update -q >/dev/null
  (cd "$deps/fetch" && apt-get "${apt_opts[@]}" source -q --only-source "libzstd=$zstd_version" >/dev/null)
  mv "$deps/fetch/$(basename "$zstd_dir")" "$zstd_dir"
  rm -rf "$deps/fetch" "$apt_dir"
  touch "$zstd_dir/.fetched"
  echo "setup: zstd sources in $zstd_dir"
fi
[ "$(readlink "$deps/zstd" 2>/dev/null)" = "$(basename "$zstd_dir")" ] || ln -sfn "$(basename "$zstd_dir")" "$deps/zstd"
