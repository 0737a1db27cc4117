#!/usr/bin/env bash
# The tree's Markdown documents link to what the tree holds: every link of every document leads to a
# file or directory that is there, one to a heading to a heading of that name. The documents the
# packages ship (SHIPPED, their files in the tree, as cmake/Release.cmake names them) link only to
# one another, since nothing else is in the packages: not to the repository's README or the developer
# guide, nor into the code. The release tests check the packages themselves, where releases are made.
#   check-links.sh ROOT SHIPPED...
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: check-links.sh ROOT SHIPPED..." >&2; exit 2; }
root=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/markdown-links.sh"
. "$here/../common/test-helpers.sh"
export LC_ALL=C
cd "$root" || exit 1

# The documents as the tree has them: those git would commit, or every one outside build/ without git.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t documents < <(git ls-files --cached --others --exclude-standard -- '*.md' | sort -u |
    while IFS= read -r file; do [ -f "$file" ] && printf '%s\n' "$file"; done)
else
  mapfile -t documents < <(find . -path ./build -prune -o -name '*.md' -type f -print | sed 's|^\./||' | sort)
fi
[ "${#documents[@]}" -gt 0 ] || fail_now "no Markdown document in $root"
for document in "${documents[@]}"; do
  markdown_check "the tree" "$root" "$document" || failures=$((failures + 1))
done

for document in "$@"; do
  [[ $document == *.md ]] || continue
  [ -f "$document" ] || { fail "the shipped document $document is not in the tree"; continue; }
  dir=$(dirname "$document")
  while IFS= read -r target; do
    [[ $target =~ ^[a-zA-Z][a-zA-Z0-9+.-]*: ]] && continue # a URL
    path=${target%%#*}
    [ -n "$path" ] || continue
    path=$(realpath -m --relative-to="$root" "$dir/$path")
    printf '%s\n' "$@" | grep -qxF -- "$path" ||
      fail "the shipped $document links to $path, which the packages don't ship"
  done < <(markdown_links <"$document")
done

finish "links: the ${#documents[@]} documents of the tree link to what it holds, the $# shipped ones only to one another"
