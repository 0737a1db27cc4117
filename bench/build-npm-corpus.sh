#!/usr/bin/env bash
# Builds the many-file benchmark corpus: a node_modules tree as an application ships it, thousands of
# small files in a few thousand directories (about 10,800 files, 48 MB, six levels).
#   OUT/node_modules/...   npm install --ignore-scripts of eslint@8 typescript@5 lodash@4 rxjs@7 date-fns@2,
#                          without node_modules/.bin (links)
# The corpus has no main program: put the application's own executable next to it when packing.
# Usage: build-npm-corpus.sh OUT_DIR      (OUT_DIR is removed and rebuilt; prints a summary line with the
#                                          installed versions and a content hash)
# Needs: npm, and the npm registry (the only network access of the benchmark).
set -euo pipefail
export LC_ALL=C
out=${1:?usage: build-npm-corpus.sh OUT_DIR}
packages=(eslint@8 typescript@5 lodash@4 rxjs@7 date-fns@2)
command -v npm >/dev/null || { echo "build-npm-corpus: npm is missing" >&2; exit 1; }
rm -rf "$out" && mkdir -p "$out"
npm install --prefix "$out" --ignore-scripts --no-audit --no-fund --no-save --no-package-lock \
  --loglevel=error "${packages[@]}" >&2
rm -rf "$out/node_modules/.bin" "$out/package.json" "$out/package-lock.json"
find "$out" -type l -delete
find "$out" -exec touch -h -d '2024-01-01 00:00:00 UTC' {} +
versions=$(for p in "${packages[@]}"; do
  name=${p%@*}
  printf '%s@%s ' "$name" "$(node -p "require(process.argv[1]).version" "$out/node_modules/$name/package.json")"
done)
files=$(find "$out" -type f | wc -l)
dirs=$(find "$out" -mindepth 1 -type d | wc -l)
bytes=$(find "$out" -type f -printf '%s\n' | awk '{s+=$1} END {print s}')
depth=$(find "$out" -type d -printf '%d\n' | sort -n | tail -1)
hash=$(cd "$out" && find . -type f -printf '%P\n' | sort | xargs -d '\n' sha256sum | sha256sum | cut -c1-16)
echo "npm corpus: ${versions}files=$files directories=$dirs bytes=$bytes max_depth=$depth content=$hash"
