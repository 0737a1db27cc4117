#!/usr/bin/env bash
# Writes the fuzz seed corpus: real containers made by the packer from small application directories,
# and the hand-made containers of tarvos-fuzz-crafted-seeds. Nothing binary is kept in the source tree;
# the build runs this script into the build tree.
#   make-seeds.sh PACKER CRAFTED_SEEDS_TOOL OUTDIR
# OUTDIR/<outcome>/ holds the containers that must end with that outcome (see crafted_seeds.cpp); every
# packer container is in OUTDIR/complete/.
set -euo pipefail
. "$(dirname "$0")/../common/program-image.sh"
packer=$1
crafted=$2
out=$3

rm -rf "$out"
mkdir -p "$out/complete"
apps=$out.apps
rm -rf "$apps"
trap 'rm -rf "$apps"' EXIT

# A file of exactly `bytes` bytes of compressible text, different for each `tag`.
text_of_size() {
  local bytes=$1 tag=$2 file=$3
  seq 1 $((bytes / 6 + 1)) | sed "s/^/$tag /" > "$file"
  truncate -s "$bytes" "$file"
}

# A tree with nested directories, an empty file, sizes around the reader's 32 KiB write chunk, a file
# larger than its 128 KiB output buffer, and names outside ASCII (one of them needs a surrogate pair in
# UTF-16). Small on purpose: every execution decodes the whole input twice.
tree=$apps/tree
mkdir -p "$tree/bin" "$tree/lib/python/site/pkg" "$tree/données/été" "$tree/数据" "$tree/a b/c d"
write_program_image "$tree/bin/main.exe" 'main program'
: > "$tree/lib/empty.dat"
: > "$tree/数据/空.txt"
text_of_size 32767 chunk-1 "$tree/lib/chunk-minus-one.bin"
text_of_size 32768 chunk "$tree/lib/chunk.bin"
text_of_size 32769 chunk+1 "$tree/lib/chunk-plus-one.bin"
text_of_size 140000 large "$tree/lib/python/site/pkg/large.log"
printf 'résumé' > "$tree/données/été/café.txt"
printf 'emoji' > "$tree/données/🎉 fête.txt"
printf 'spaces' > "$tree/a b/c d/e f.txt"
printf '1' > "$tree/lib/python/site/pkg/__init__.py"

# A single tiny file: the smallest container the packer makes.
single=$apps/single
mkdir -p "$single"
write_program_image "$single/app.exe" run

# Many small files in a few directories: many record headers per decoder output.
many=$apps/many
mkdir -p "$many/d1/d2/d3"
write_program_image "$many/start.exe"
for i in $(seq 1 150); do printf 'file %d\n' "$i" > "$many/d1/f$i.txt"; done
for i in $(seq 1 40); do printf 'entry %d\n' "$i" > "$many/d1/d2/h$i.cfg"; done
for i in $(seq 1 60); do printf '%d' "$i" > "$many/d1/d2/d3/g$i"; done

# A name close to the reader's limit of 1023 UTF-16 units, through nested directories.
long=$apps/long
component=$(printf 'x%.0s' $(seq 1 200))
mkdir -p "$long/$component/$component/$component/$component"
write_program_image "$long/main.exe"
printf 'deep' > "$long/$component/$component/$component/$component/$(printf 'y%.0s' $(seq 1 210))"

pack() {
  local name=$1
  shift
  "$packer" pack -q --threads 2 "$@" "$out/complete/packer-$name"
}

pack tree-w10 --window-log 10 "$tree" bin/main.exe
pack tree-w13-level3 --window-log 13 --level 3 "$tree" bin/main.exe
pack tree-w17-level1-nolong --window-log 17 --level 1 --no-long "$tree" bin/main.exe
pack tree-default "$tree" bin/main.exe
pack single-w10 --window-log 10 "$single" app.exe
pack many-w12 --window-log 12 --level 5 "$many" start.exe
pack long-name-w15 --window-log 15 "$long" main.exe

"$crafted" "$out"
