#!/usr/bin/env bash
# Removing unused versions never follows a link, for the launchers of both commands: a version in which
# a directory is a link to one outside stays whole; so does one in which a listed file was replaced by a
# link to a file outside (Wine lists that link as a plain file: only its handle tells), and the file
# stays as it was; a version that is itself a link leaves the directory it points to alone. The
# links are Unix symbolic links, which a Windows program under Wine can't make; under Wine they are all
# the kinds there are. A copy of the old version that nothing was changed in goes, to show a pass ran.
# The Windows command's launchers are made from the settings in LIST (a launcher's name, then its
# options, tab-separated), as the Linux command's were.
#   removal_links_test.sh WINE_PREFIX WINDOWS_COMMAND IMAGE CONTAINER LIST LINUX_FIXTURES
set -uo pipefail
prefix=$1 windows_command=$2 image=$3 container=$4 list=$5 linux_fixtures=$6
here=$(cd "$(dirname "$0")" && pwd)
. "$here/support/removal_support.sh"

# prepare CASE: the old version copied from the seed into CASE\versions, and the version-2 launcher.
prepare() {
  mkdir -p "$1/versions"
  cp -a "$seed/versions/1.0.0.0" "$1/versions/"
  cp "$fixtures/removal-now-2.exe" "$1/"
}

windows_fixtures=$work/windows-command
mkdir -p "$windows_fixtures"
while IFS=$'\t' read -r -a fields; do
  case ${fields[0]} in removal-1 | removal-now-2) ;; *) continue ;; esac
  (cd "$windows_fixtures" &&
    wine_run "$windows_command" -q --image "$(windows_path "$image")" "${fields[@]:1}" \
      --container "$(windows_path "$container")" "${fields[0]}.exe") ||
    fail "the Windows command made no ${fields[0]}.exe"
done < "$list"

for fixtures in "$linux_fixtures" "$windows_fixtures"; do
  name=$(basename "$fixtures")
  # The old version, unpacked elsewhere: no launcher of it has ever run where the cases are, so none
  # can still be holding it.
  seed=$work/$name/seed
  mkdir -p "$seed"
  cp "$fixtures/removal-1.exe" "$seed/"
  (cd "$seed" && wine_run removal-1.exe) || fail "$name: the old version's launcher failed"
  [ -f "$seed/versions/1.0.0.0/$marker" ] || { fail "$name: the old version has no marker"; continue; }

  case=$work/$name/unchanged
  prepare "$case"
  passes "$case"
  [ ! -e "$case/versions/1.0.0.0" ] || fail "$name: an unchanged old version stays"

  # A listed directory replaced by a link to a copy of it outside: everything it leads to looks listed.
  case=$work/$name/directory-link
  prepare "$case"
  mkdir -p "$case/outside"
  mv "$case/versions/1.0.0.0/d1" "$case/outside/d1"
  ln -s ../../outside/d1 "$case/versions/1.0.0.0/d1"
  before=$(cd "$case" && find outside versions/1.0.0.0 | sort)
  passes "$case"
  after=$(cd "$case" && find outside versions/1.0.0.0 | sort)
  [ "$after" = "$before" ] || fail "$name: a version with a link inside was not kept whole: $(diff <(echo "$before") <(echo "$after"))"

  case=$work/$name/file-link
  prepare "$case"
  mkdir -p "$case/outside"
  cp "$case/versions/1.0.0.0/a.txt" "$case/outside/a.txt"
  ln -sf ../../outside/a.txt "$case/versions/1.0.0.0/a.txt"
  before=$(cd "$case" && find outside versions/1.0.0.0 | sort)
  passes "$case"
  after=$(cd "$case" && find outside versions/1.0.0.0 | sort)
  cmp -s "$case/outside/a.txt" "$seed/versions/1.0.0.0/a.txt" || fail "$name: the file a link pointed to changed or went"
  [ "$after" = "$before" ] || fail "$name: a version with a link to a file was not kept whole: $(diff <(echo "$before") <(echo "$after"))"

  case=$work/$name/version-link
  prepare "$case"
  mv "$case/versions/1.0.0.0" "$case/real"
  ln -s ../real "$case/versions/1.0.0.0"
  before=$(cd "$case/real" && find . -type f | sort)
  passes "$case"
  after=$(cd "$case/real" && find . -type f | sort)
  [ "$after" = "$before" ] || fail "$name: the directory a version's link pointed to lost files"
done

finish "links were never followed"
