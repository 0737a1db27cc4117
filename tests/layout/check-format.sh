#!/usr/bin/env bash
# Every C++ file of the tree follows the committed .clang-format. Prints the files that don't and fails;
# `clang-format -i FILE` puts one right.
#   check-format.sh [SOURCE_ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
cd "$root"
command -v clang-format >/dev/null || { echo "clang-format is not installed (scripts/setup.sh installs it)" >&2; exit 1; }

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
