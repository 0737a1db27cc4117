#!/usr/bin/env bash
# A launcher whose settings area names no container, or one outside its image, stops with the message
# of a missing container (status 2) instead of reading outside its image; one whose area points its
# entries' table outside the image reads no table there, and unpacks by decoding.
#   settings_area_test.sh LAUNCHER WINE_RUN WINE_PREFIX
set -uo pipefail
launcher=$1 wine_run=$2 prefix=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/test-helpers.sh"
make_work

area=$(grep -a -b -o 'TARVOS-ONEFILE settings area v3' "$launcher" | head -n 1 | cut -d: -f1)
[ -n "$area" ] || { echo "no settings area in $launcher"; exit 1; }
le() { # le <bytes> <value>: the value as that many little-endian bytes, for printf
  local i out=""
  for ((i = 0; i < $1; i++)); do out+=$(printf '\\x%02x' $(( ($2 >> (8 * i)) & 255 ))); done
  printf '%s' "$out"
}
size_of_image=$(od -An -tu4 -j $(( $(od -An -tu4 -j 60 -N4 "$launcher") + 24 + 56 )) -N4 "$launcher" | tr -d ' ')
rva=$(od -An -tu4 -j $(( area + 32 )) -N4 "$launcher" | tr -d ' ')

# start <name> <rva offset> <rva> <length offset> <length bytes> <length>: a copy whose settings area
# holds that RVA and that length; started, its status in $status and its output in $out.
start() {
  local name=$1
  mkdir -p "$work/$name"
  cp "$launcher" "$work/$name/launcher.exe"
  printf '%b' "$(le 4 "$3")" | dd of="$work/$name/launcher.exe" bs=1 seek=$(( area + $2 )) conv=notrunc status=none
  printf '%b' "$(le "$5" "$6")" | dd of="$work/$name/launcher.exe" bs=1 seek=$(( area + $4 )) conv=notrunc status=none
  out=$(cd "$work/$name" && "$wine_run" --prefix "$prefix" launcher.exe 2>&1)
  status=$?
}

# check <name> <rva> <length>: the container's fields changed; nothing is read outside the image.
check() {
  start "$1" 32 "$2" 40 8 "$3"
  [ "$status" -eq 2 ] || fail "$1: status $status, not 2"
  grep -q "Error, couldn't find attached data header." <<<"$out" || fail "$1: message '$out'"
  [ ! -e "$work/$1/unpacked" ] || fail "$1: unpacked something"
}
check no-container 0 0
check zero-length "$rva" 0
check starts-past-the-image $(( size_of_image + 4096 )) 16
check ends-past-the-image "$rva" $(( size_of_image - rva + 1 ))
check length-wraps-around "$rva" 18446744073709551615

# table <name> <rva> <length>: the entries' table's fields changed; the start unpacks all the same.
table() {
  start "$1" 20664 "$2" 20668 4 "$3"
  [ "$status" -eq 0 ] || fail "$1: status $status, not 0: $out"
  [ -f "$work/$1/unpacked/a.txt" ] || fail "$1: a.txt not unpacked"
}
table_rva=$(od -An -tu4 -j $(( area + 20664 )) -N4 "$launcher" | tr -d ' ')
[ "$table_rva" -gt 0 ] || fail "the launcher holds no entries' table"
table table-starts-past-the-image $(( size_of_image + 4096 )) 16
table table-ends-past-the-image "$table_rva" $(( size_of_image - table_rva + 1 ))
table table-length-wraps-around "$table_rva" 4294967295
table table-of-one-byte "$table_rva" 1

finish "settings area checks passed"
