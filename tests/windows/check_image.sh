#!/usr/bin/env bash
# Checks a made launcher's image: PE32+, GUI subsystem (console with --console), Windows 6.0 as OS and
# subsystem version, the main thread's stack, imports of KnownDLLs only, a load configuration that
# keeps their dependencies in the system directory, nothing behind the last section, the version
# strings, the manifest's elements and a ten-image icon group.
#   check_image.sh [--console] LAUNCHER COMPANY PRODUCT VERSION [ICON]
#   check_image.sh --bare IMAGE
# With ICON, the launcher's icon group must hold that file's images; without, the ten default ones.
# --bare checks the launcher image itself: the same headers and imports, no resources, no container,
# and its size against the limit every launcher is held to.
set -euo pipefail
subsystem=00000002 bare=0
case "${1:-}" in
  --console) subsystem=00000003; shift ;;
  --bare) bare=1; shift ;;
esac
exe=$1
if [ "$bare" = 0 ]; then company=$2 product=$3 version=$4 icon=${5:-}; fi
objdump=x86_64-w64-mingw32-objdump
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/test-helpers.sh"
expect() { # expect <what> <wanted> <got>
  if [ "$2" != "$3" ]; then fail "$1: wanted '$2', got '$3'"; fi
}

headers=$($objdump -p "$exe")
field() { awk -v key="$1" '$1 == key { print $2; exit }' <<<"$headers"; }
expect "format" "020b" "$(field Magic)"
expect "subsystem" "$subsystem" "$(field Subsystem)"
expect "OS version" "6.0" "$(field MajorOSystemVersion).$(field MinorOSystemVersion)"
expect "subsystem version" "6.0" "$(field MajorSubsystemVersion).$(field MinorSubsystemVersion)"
expect "stack reserve" "$(printf '%016x' 9863168)" "$(field SizeOfStackReserve)"
expect "stack commit" "$(printf '%016x' 4096)" "$(field SizeOfStackCommit)"
expect "time stamp" "0" "$(awk '$1 == "Time/Date" { print ($2 == "Thu" && $6 == "1970") ? 0 : 1 }' <<<"$headers")"

# The system DLLs the launcher imports: KnownDLLs, which the loader takes from the system directory
# before the launcher's first instruction, whatever lies beside it. Anything else is loaded at run time
# from the system directory (shell32 on every start, user32 for a window): imported, it would be
# resolved before the launcher could restrict the search, and cost every start.
system_dlls=" KERNEL32.dll msvcrt.dll ADVAPI32.dll "
while read -r dll; do
  case "$system_dlls" in *" $dll "*) ;; *) fail "imports $dll, which is not one of$system_dlls";; esac
done < <(awk '/DLL Name:/ { print $3 }' <<<"$headers")

# The load configuration (base/load_configuration.h): data directory 10 points at it, and its
# DependentLoadFlags are LOAD_LIBRARY_SEARCH_SYSTEM32.
load_config=$(llvm-readobj --coff-load-config "$exe")
expect "load configuration size" "0x70" "$(awk '$1 == "Size:" { print $2; exit }' <<<"$load_config")"
expect "dependent load flags" "0x800" "$(awk '$1 == "DependentLoadFlags:" { print $2; exit }' <<<"$load_config")"
expect "load configuration directory" "00000070" \
  "$(awk '/Load Configuration Directory/ { print $4; exit }' <<<"$headers")"

# Where a signature goes: the file ends where its last section's data ends.
u16() { od -An -tu2 -j "$1" -N2 "$exe" | tr -d ' '; }
u32() { od -An -tu4 -j "$1" -N4 "$exe" | tr -d ' '; }
pe=$(u32 60)
section_table=$(( pe + 24 + $(u16 $(( pe + 20 ))) ))
file_end=0
for ((i = 0; i < $(u16 $(( pe + 6 ))); i++)); do
  header=$(( section_table + 40 * i ))
  end=$(( $(u32 $(( header + 20 ))) + $(u32 $(( header + 16 ))) ))
  [ "$end" -le "$file_end" ] || file_end=$end
done
expect "file size (nothing behind the last section)" "$file_end" "$(stat -c %s "$exe")"

sections=$($objdump -h "$exe" | awk '$1 ~ /^[0-9]+$/ { print $2 }' | tr '\n' ' ')
if [ "$bare" = 1 ]; then
  case " $sections" in *" .rsrc "*|*" .onefile "*) fail "the image already has resources or a container: $sections";; esac
  if [ "$(grep -a -o 'TARVOS-ONEFILE settings area v3' "$exe" | wc -l)" != 1 ]; then fail "the settings marker is not there once"; fi
  # 256 KiB: every launcher carries the image, and every start reads it.
  limit=262144 size=$(stat -c %s "$exe")
  if [ "$size" -gt "$limit" ]; then fail "the image is $size bytes, over its limit of $limit (bench/image-size.sh shows where they go)"; fi
  if [ "$failures" -ne 0 ]; then exit 1; fi
  echo "image checks passed: $exe"
  exit 0
fi
expect "last section" ".onefile" "$(awk '{ print $NF }' <<<"$sections")"

make_work
# Version strings: UTF-16 in the resource; iconv makes them greppable.
wrestool -x --raw --type=16 "$exe" > "$work/version.res"
iconv -f UTF-16LE -t UTF-8 "$work/version.res" 2>/dev/null | tr '\0' '\n' > "$work/version.txt" || true
value_of() { # the text that follows the key in the string table (its line starts with length fields)
  awk -v key="$1" 'found && $0 != "" { print; exit } substr($0, length($0) - length(key) + 1) == key { found = 1 }' \
    "$work/version.txt"
}
expect "CompanyName" "$company" "$(value_of CompanyName)"
expect "ProductName" "$product" "$(value_of ProductName)"
expect "FileDescription" "$product" "$(value_of FileDescription)"
expect "FileVersion" "$version" "$(value_of FileVersion)"
expect "ProductVersion" "$version" "$(value_of ProductVersion)"
# The fixed part holds the same four numbers: dwFileVersionMS/LS and dwProductVersionMS/LS after the
# VS_FIXEDFILEINFO signature 0xFEEF04BD.
IFS=. read -r v1 v2 v3 v4 <<<"$version"
fixed=$(od -An -tx1 -v "$work/version.res" | tr -d ' \n' | sed -n 's/.*bd04effe\(.\{48\}\).*/\1/p')
le32() { printf '%02x%02x%02x%02x' $(( $1 & 255 )) $(( $1 >> 8 & 255 )) $(( $1 >> 16 & 255 )) $(( $1 >> 24 & 255 )); }
want_fixed="$(le32 0x00010000)$(le32 $(( v1 << 16 | v2 )))$(le32 $(( v3 << 16 | v4 )))$(le32 $(( v1 << 16 | v2 )))$(le32 $(( v3 << 16 | v4 )))"
expect "fixed version numbers" "${want_fixed:8}" "${fixed:8:32}"

wrestool -x --raw --type=24 "$exe" > "$work/manifest.xml"
grep -q 'requestedExecutionLevel level="asInvoker"' "$work/manifest.xml" || fail "manifest: no asInvoker execution level"
grep -q '<longPathAware[^>]*>true</longPathAware>' "$work/manifest.xml" || fail "manifest: not long-path aware"
grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$work/manifest.xml" ||
  fail "manifest: no Common Controls 6 dependency"
for os in e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
          4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
          8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  grep -q "supportedOS Id=\"{$os}\"" "$work/manifest.xml" || fail "manifest: supportedOS $os missing"
done

wrestool -x --type=14 "$exe" > "$work/icon.ico"
if [ -n "$icon" ]; then
  expect "icon images" "$(icotool -l "$icon")" "$(icotool -l "$work/icon.ico")"
else
  expect "icon images" "10" "$(icotool -l "$work/icon.ico" | wc -l)"
fi

finish "image checks passed: $exe"
