#!/usr/bin/env bash
# Every C++ file of the tree follows the committed .clang-format, as clang-format 14 applies it. Prints
# the files that don't and fails; `clang-format -i FILE` puts one right.
#   check-format.sh [SOURCE_ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
cd "$root"
command -v clang-format >/dev/null || { echo "clang-format is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
# The tree is formatted with Debian 12's clang-format, 14. Other versions lay out some code otherwise
# with the same .clang-format (19, Debian 13's, breaks a short lambda inside a braced list over lines),
# so the check needs that version and is skipped (exit 77) with any other.
formatted_with=14
version=$(clang-format --version | sed -nE 's/.*version ([0-9]+)\..*/\1/p')
if [ "$version" != "$formatted_with" ]; then
    echo "SKIPPED: clang-format ${version:-of unknown version} is not $formatted_with, which the tree is formatted with (Debian 12's)"
    exit 77
fi

files=()
while IFS= read -r file; do files+=("$file"); done < <(
    find base launcher templates payload child packer resources tests bench examples \
        \( -name '*.cpp' -o -name '*.h' \) -not -path '*/regressions/*' | sort)
[ ${#files[@]} -gt 0 ] || { echo "no C++ files found under $root" >&2; exit 1; }

bad=0
for file in "${files[@]}"; do
    if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
        echo "$file: not formatted as .clang-format says"
        bad=1
    fi
done
[ "$bad" -eq 0 ] || exit 1
echo "format: ${#files[@]} files follow .clang-format"
