#!/usr/bin/env bash
# Two release builds of the same tree give the same files: the tree is copied twice, into different
# folders and in opposite orders (the second on another file system when /dev/shm is one, where a
# directory lists its files in the order they were made), committed alike, and scripts/release.sh
# runs in each; their SHA256SUMS must be equal. The release also refuses a tree with uncommitted
# changes, and one whose TARVOS_MAINTAINER isn't "Name <address>"; without that setting it says that the
# Debian package's Maintainer is a stand-in. The tree is the source tree as `git add -A` would commit
# it, so uncommitted work is tested too. The first copy's release stays in
# WORK/a/tarvos-onefile/build/release for the package tests. On a system other than Debian 12, whose
# build release.sh refuses (a Linux command needing newer libraries than Debian 12 has, programs
# holding other runtime files than THIRD-PARTY-NOTICES names), it exits 77 (skipped) and leaves the
# refusal in WORK/not-released.txt.
#   reproducible.sh SOURCE_ROOT WORK
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: reproducible.sh SOURCE_ROOT WORK" >&2; exit 2; }
source_root=$(cd "$1" && pwd)
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/test-helpers.sh"
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -f -c %T /dev/shm)" = tmpfs ]; then
  other=$(mktemp -d /dev/shm/tarvos-release-XXXXXX)
else
  other=$(mktemp -d "$work/other-XXXXXX")
fi
trap 'rm -rf "$other"' EXIT

# The files `git add -A` would commit, and the commit's identity and time.
cd "$source_root" || exit 1
git ls-files -z --cached --others --exclude-standard | sort -zu >"$work/files" || fail_now "git ls-files"
identity_name=$(git log -1 --format=%cn) identity_email=$(git log -1 --format=%ce) date=$(git log -1 --format=%ct)

make_tree() { # make_tree DIRECTORY forward|reverse
  local dir=$1 order=cat file
  [ "$2" = forward ] || order=tac
  mkdir -p "$dir"
  tr '\0' '\n' <"$work/files" | $order | while IFS= read -r file; do
    [ -e "$file" ] || [ -L "$file" ] || continue # deleted, not yet committed
    cp -P --preserve=mode --parents "$file" "$dir/" || exit 1
  done || return 1
  (
    cd "$dir" &&
      git -c init.defaultBranch=main init -q &&
      git add -A &&
      GIT_COMMITTER_NAME=$identity_name GIT_COMMITTER_EMAIL=$identity_email GIT_COMMITTER_DATE=@$date \
        GIT_AUTHOR_NAME=$identity_name GIT_AUTHOR_EMAIL=$identity_email GIT_AUTHOR_DATE=@$date \
        git commit -q -m "release test"
  )
}
a=$work/a/tarvos-onefile
b=$other/b/copy/tarvos-onefile
make_tree "$a" forward || fail_now "cannot copy the tree to $a"
make_tree "$b" reverse || fail_now "cannot copy the tree to $b"
[ "$(git -C "$a" rev-parse HEAD)" = "$(git -C "$b" rev-parse HEAD)" ] || fail_now "the two copies are different commits"

# Refused: a changed file, then a new one; nothing is built. Without TARVOS_MAINTAINER the script says
# first that the package's Maintainer is a stand-in; with it, it doesn't.
export TARVOS_DEPS_DIR=$source_root/build/deps
unset TARVOS_MAINTAINER
stand_in="the Debian package's Maintainer field is a stand-in"
printf '\nchanged\n' >>"$a/README.md"
touch "$a/new-file"
for change in changed new; do
  if "$a/scripts/release.sh" >"$work/refused.log" 2>&1; then fail_now "a tree with a $change file was released"; fi
  grep -q "uncommitted changes" "$work/refused.log" || { cat "$work/refused.log"; fail_now "no reason given for the refusal"; }
  grep -qF "$stand_in" "$work/refused.log" || { cat "$work/refused.log"; fail_now "no word of the Maintainer's stand-in"; }
  [ ! -e "$a/build/release" ] || fail_now "a refused release left build/release"
  git -C "$a" checkout -q README.md
done
TARVOS_MAINTAINER="Anna Example <anna@example.org>" "$a/scripts/release.sh" >"$work/refused.log" 2>&1
grep -qF "$stand_in" "$work/refused.log" && fail_now "a stand-in Maintainer named although TARVOS_MAINTAINER is set"
rm "$a/new-file"
# A Maintainer that isn't "Name <address>" is refused before anything is built.
if TARVOS_MAINTAINER=anna "$a/scripts/release.sh" >"$work/refused.log" 2>&1; then fail_now "TARVOS_MAINTAINER=anna was accepted"; fi
grep -q "TARVOS_MAINTAINER" "$work/refused.log" || { cat "$work/refused.log"; fail_now "the refusal of TARVOS_MAINTAINER=anna does not name it"; }
[ ! -e "$a/build/release-work" ] || fail_now "a release with TARVOS_MAINTAINER=anna built something"

# Releases are built on Debian 12 (the guides say so): elsewhere the release is refused when the Linux
# command needs newer libraries or the programs hold other files than the committed notices name (the
# compilers and runtime libraries of Debian 13 put others in), and then this test and those of the
# packages are skipped, with the refusal as the reason. On Debian 12 a refusal fails.
debian12() { (. /etc/os-release && [ "${ID:-}" = debian ] && [ "${VERSION_ID:-}" = 12 ]); }
# The releases of the tests have the committer as the stand-in, and say so at the end too.
for tree in "$a" "$b"; do
  start=$(date +%s)
  if ! "$tree/scripts/release.sh" >"$tree.log" 2>&1; then
    cat "$tree.log"
    if ! debian12 && grep -q "releases are built on Debian 12" "$tree.log"; then
      grep -v '^release: building' "$tree.log" >"$work/not-released.txt"
      echo "SKIPPED: this system builds no releases (they are built on Debian 12): release.sh refuses, as it must"
      exit 77
    fi
    fail_now "release in $tree"
  fi
  echo "release in $tree: $(($(date +%s) - start)) s"
done
cat "$a.log"
tail -n 3 "$a.log" | grep -qF "$stand_in" || fail_now "the release does not end with the word of the Maintainer's stand-in"
maintainer=$(dpkg-deb -f "$a"/build/release/tarvos-onefile_*_amd64.deb Maintainer)
[ "$maintainer" = "$identity_name <$identity_email>" ] || fail_now "the stand-in Maintainer is '$maintainer'"
if ! cmp -s "$a/build/release/SHA256SUMS" "$b/build/release/SHA256SUMS"; then
  diff "$a/build/release/SHA256SUMS" "$b/build/release/SHA256SUMS"
  for file in "$a"/build/release/tarvos-onefile*; do
    name=$(basename "$file")
    cmp -s "$file" "$b/build/release/$name" && continue
    echo "$name differs:"
    case "$name" in
      *.tar.gz) diff <(tar tvzf "$file") <(tar tvzf "$b/build/release/$name") | head -20 ;;
      *.zip) diff <(zipinfo -v "$file") <(zipinfo -v "$b/build/release/$name") | head -20 ;;
      *.deb) diff <(dpkg-deb -c "$file") <(dpkg-deb -c "$b/build/release/$name") | head -20 ;;
    esac
  done
  fail_now "two builds of the same commit gave different files"
fi
(cd "$a/build/release" && sha256sum -c --quiet SHA256SUMS) || fail_now "sha256sum -c"
echo "both trees: the same SHA256SUMS"
cat "$a/build/release/SHA256SUMS"
