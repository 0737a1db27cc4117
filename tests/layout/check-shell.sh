#!/usr/bin/env bash
# Every shell script of the tree passes shellcheck, following the files it sources (.shellcheckrc):
# the files named *.sh and those whose first line runs sh, bash or dash, or names the shell to check
# them as ("# shellcheck shell=bash", for files that are only sourced). Prints each finding and fails
# on any; a finding that is meant stays only with a "# shellcheck disable=SCxxxx" directive that says
# why, on its line or the line before.
#   check-shell.sh [SOURCE_ROOT]
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../common/test-helpers.sh"
root=${1:-$(cd "$here/../.." && pwd)}
cd "$root" || exit 1
command -v shellcheck >/dev/null || fail_now "shellcheck is not installed (scripts/setup.sh installs it)"

# The files as the tree has them: those git would commit, or every one outside build/ without git.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t candidates < <(git ls-files --cached --others --exclude-standard | sort -u)
else
  mapfile -t candidates < <(find . -path ./build -prune -o -type f -print | sed 's|^\./||' | sort)
fi
scripts=()
for file in "${candidates[@]}"; do
  [ -f "$file" ] || continue
  case $file in
    *.sh | *.bash) scripts+=("$file") ;;
    *)
      first=$(head -n 1 "$file" 2>/dev/null | tr -d '\0')
      if [[ $first =~ ^#!.*[/[:space:]](sh|bash|dash)([[:space:]]|$) || $first =~ ^#[[:space:]]*shellcheck[[:space:]]+shell= ]]; then
        scripts+=("$file")
      fi
      ;;
  esac
done
[ "${#scripts[@]}" -gt 0 ] || fail_now "no shell script found under $root"

# From the root, so that a "# shellcheck source=" directive names a file from there.
findings=$(shellcheck --format=gcc "${scripts[@]}" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ -n "$findings" ]; then
  printf '%s\n' "$findings"
  fail "shellcheck $(shellcheck --version | sed -n 's/^version: //p'): the findings above, in ${#scripts[@]} scripts"
fi
finish "shellcheck: ${#scripts[@]} scripts, no findings"
