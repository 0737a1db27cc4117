#!/usr/bin/env bash
# Include edges run one way: launcher/ may include the subsystems and base/, a subsystem (templates/,
# payload/, child/) only itself and base/, base/ only itself. resources/ is the launcher's build input
# and counts as part of launcher/. Beside them, packer/ (the host command) may include itself, base/
# and the platform-free headers of the subsystems: those without a *_windows.cpp of the same name and
# without <windows.h>. Prints each edge that goes up or aside and fails when there is one.
#   check-layers.sh [SOURCE_ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
cd "$root"

# A subsystem header the host command can use: no Win32 behind it.
platform_free() {  # platform_free HEADER
    [ -f "${1%.h}_windows.cpp" ] && return 1
    ! grep -q -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<windows\.h>' "$1"
}

allowed() {  # allowed FROM_FOLDER INCLUDED_FOLDER INCLUDED_PATH
    case "$1:$2" in
        packer:packer | packer:base) return 0 ;;
        packer:templates | packer:payload | packer:child) platform_free "$3" && return 0 ;;
        base:base) return 0 ;;
        templates:templates | templates:base) return 0 ;;
        payload:payload | payload:base) return 0 ;;
        child:child | child:base) return 0 ;;
        launcher:*) return 0 ;;
    esac
    return 1
}

bad=0
checked=0
while IFS= read -r file; do
    from=${file%%/*}
    while IFS= read -r line; do
        included=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$line")
        [[ $included == */* ]] || { echo "$file: #include \"$included\" names no folder"; bad=1; continue; }
        to=${included%%/*}
        case "$to" in base | templates | payload | child | launcher | resources | packer) ;; *) continue ;; esac
        [ "$to" = resources ] && to=launcher
        if ! allowed "$from" "$to" "$included"; then
            echo "$file: $from/ includes $included, which is above it or not platform-free"
            bad=1
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
    checked=$((checked + 1))
done < <(find base templates payload child launcher packer -name '*.h' -o -name '*.cpp' | sort)

[ "$checked" -gt 0 ] || { echo "no sources found under $root" >&2; exit 1; }
if [ "$bad" -ne 0 ]; then exit 1; fi
echo "include layers: $checked files, every edge runs downwards"
