#!/usr/bin/env bash
# Edges run one way, in the includes and in the links. launcher/ may use the subsystems and base/; a
# subsystem (templates/, payload/, removal/, child/) only itself and base/; base/ only itself. Beside
# them, packer/ (the host command) may use itself, base/ and the platform-free parts of the subsystems:
# headers without a *_windows.cpp of the same name and without <windows.h>, and what sources not named
# *_windows.cpp define; resources/ (the host tools that draw the launcher's icon and finish its image)
# may use what packer/ may, and packer/. Nothing else: launcher/ uses no packer/, and no folder uses
# launcher/ or resources/ but itself.
#
# Includes: every #include, quoted or in angle brackets, whose path starts with one of these folders.
# Links, with --objects: every symbol an object leaves undefined is looked up among the symbols the
# listed objects define, and the edge runs from the object's folder to the definer's. Inline functions
# and template instances, which the compiler emits (as COMDAT or weak definitions) in every object that
# uses them, define nothing here.
#
# Prints each edge that goes up or aside and fails when there is one.
#   check-layers.sh [--objects LIST --nm NM --objdump OBJDUMP] [SOURCE_ROOT]
# LIST has one object file a line: "FOLDER PATH", or PATH alone for an object of a target that CMake
# places below "CMakeFiles/<target>.dir/" by its source's own path, whose first folder is then the
# object's. The build's own nm and objdump read the objects (objdump tells the COMDAT sections).
set -euo pipefail

objects_list=
nm="nm"
objdump="objdump"
while [ $# -gt 0 ]; do
    case "$1" in
        --objects) objects_list=$2; shift 2 ;;
        --nm) nm=$2; shift 2 ;;
        --objdump) objdump=$2; shift 2 ;;
        --*) echo "unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
cd "$root"

folders=(base templates payload removal child launcher resources packer)

# The folder a path names first; nothing for another folder.
layer_of() {  # layer_of PATH
    local first=${1%%/*}
    case " ${folders[*]} " in *" $first "*) echo "$first" ;; esac
}

# A subsystem header the host command can use: no Win32 behind it.
platform_free_header() {  # platform_free_header HEADER
    [ -f "${1%.h}_windows.cpp" ] && return 1
    ! grep -q -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<windows\.h>' "$1"
}

# Whether FROM may use TO; PLATFORM_FREE says whether what it uses has no Win32 behind it.
allowed() {  # allowed FROM TO PLATFORM_FREE
    [ "$1" = "$2" ] && return 0
    case "$1:$2" in
        templates:base | payload:base | removal:base | child:base) return 0 ;;
        launcher:templates | launcher:payload | launcher:removal | launcher:child | launcher:base) return 0 ;;
        packer:base | resources:base | resources:packer) return 0 ;;
        packer:templates | packer:payload | packer:removal | packer:child) [ "$3" = yes ] && return 0 ;;
        resources:templates | resources:payload | resources:removal | resources:child) [ "$3" = yes ] && return 0 ;;
    esac
    return 1
}

bad=0
checked=0
while IFS= read -r file; do
    from=$(layer_of "$file")
    while IFS= read -r line; do
        included=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*)[">].*/\1/' <<<"$line")
        if [[ $line =~ \"[^\"]*\" && $included != */* ]]; then
            echo "$file: #include \"$included\" names no folder"
            bad=1
            continue
        fi
        to=$(layer_of "$included")
        [ -n "$to" ] || continue
        free=no
        [ -f "$included" ] && platform_free_header "$included" && free=yes
        if ! allowed "$from" "$to" "$free"; then
            echo "$file: $from/ includes $included, which is above it, beside it or not platform-free"
            bad=1
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$file" || true)
    checked=$((checked + 1))
done < <(find "${folders[@]}" \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)
[ "$checked" -gt 0 ] || { echo "no sources found under $root" >&2; exit 1; }

if [ -z "$objects_list" ]; then
    [ "$bad" -eq 0 ] || exit 1
    echo "include layers: $checked files, every edge runs downwards"
    exit 0
fi

# One line per symbol: "D|U FOLDER PLATFORM_FREE OBJECT SYMBOL". COMDAT sections name the symbol they
# hold ("(COMDAT name N)"); on ELF, weak and unique symbols (W, w, V, v, u) are the same vague linkage.
symbols=$(mktemp)
trap 'rm -f "$symbols"' EXIT
linked=0
while read -r first second; do
    [ -n "$first" ] || continue
    if [ -n "$second" ]; then
        folder=$first object=$second
    else
        object=$first
        folder=$(layer_of "$(sed -E 's|.*/CMakeFiles/[^/]*\.dir/(\./)*||' <<<"$object")")
    fi
    [ -n "$folder" ] || { echo "$object: in no folder of the layers" >&2; exit 1; }
    [ -f "$object" ] || { echo "no object $object" >&2; exit 1; }
    free=yes
    [[ $object == *_windows.cpp.* ]] && free=no
    comdat=$("$objdump" -h "$object" | sed -n -E 's/.*\(COMDAT ([^ ]+) [0-9]+\).*/\1/p' | sort -u)
    "$nm" -P "$object" | awk -v folder="$folder" -v free="$free" -v object="$object" -v comdat="$comdat" '
        BEGIN { n = split(comdat, names, "\n"); for (i = 1; i <= n; i++) vague[names[i]] = 1 }
        $1 ~ /^\./ { next }
        $2 == "U" { print "U", folder, free, object, $1; next }
        $2 ~ /^[WwVvu]$/ || ($1 in vague) { next }
        $2 ~ /^[A-Z]$/ { print "D", folder, free, object, $1 }' >>"$symbols"
    linked=$((linked + 1))
done <"$objects_list"
[ "$linked" -gt 0 ] || { echo "no objects listed in $objects_list" >&2; exit 1; }

demangle() { if command -v c++filt >/dev/null; then c++filt "$1"; else echo "$1"; fi; }

# Each reference against each folder that defines its symbol, once per object, folder and symbol.
while read -r from object to free symbol definer; do
    if ! allowed "$from" "$to" "$free"; then
        echo "$object: $from/ refers to $(demangle "$symbol"), which $to/ defines ($definer)"
        bad=1
    fi
done < <(awk '
    $1 == "D" { key = $5 SUBSEP $2; if (!(key in seen)) { seen[key] = 1; definers[$5] = definers[$5] " " $2 "," $3 "," $4 } next }
    $1 == "U" { uses[++count] = $0 }
    END {
        for (i = 1; i <= count; i++) {
            split(uses[i], use, " ")
            n = split(definers[use[5]], found, " ")
            for (j = 1; j <= n; j++) {
                split(found[j], d, ",")
                print use[2], use[4], d[1], d[2], use[5], d[3]
            }
        }
    }' "$symbols" | sort -u)

[ "$bad" -eq 0 ] || exit 1
echo "layers: $checked files and $linked objects, every include and every link runs downwards"
