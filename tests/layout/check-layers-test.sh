#!/usr/bin/env bash
# check-layers.sh on small trees of its own, built with the Windows build's compiler: each case a few
# sources, what the check must say of them, and whether it passes.
#   check-layers-test.sh CXX NM OBJDUMP
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: check-layers-test.sh CXX NM OBJDUMP" >&2; exit 2; }
cxx=$1 nm=$2 objdump=$3
check=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/check-layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
case_name=
case_expect=
case_tree=

# start_case NAME EXPECT: EXPECT is "passes", or a line the check must print as it fails.
start_case() {
    case_name=$1 case_expect=$2
    case_tree=$work/$case_name
    mkdir -p "$case_tree/src"
}

# source PATH: the file's text comes on standard input.
source_file() {
    mkdir -p "$(dirname "$case_tree/src/$1")"
    cat >"$case_tree/src/$1"
}

end_case() {
    local list=$case_tree/objects.txt output status=0
    : >"$list"
    while IFS= read -r source; do
        local object=$case_tree/obj/$source.obj
        mkdir -p "$(dirname "$object")"
        # -O0: inline functions are emitted where they are used, as the COMDAT copies they are.
        "$cxx" -std=c++17 -O0 -c -I "$case_tree/src" -o "$object" "$case_tree/src/$source"
        echo "${source%%/*} $object" >>"$list"
    done < <(cd "$case_tree/src" && find . -name '*.cpp' | sed 's|^\./||' | sort)
    output=$("$check" --objects "$list" --nm "$nm" --objdump "$objdump" "$case_tree/src" 2>&1) || status=$?
    output=${output//"$case_tree/obj/"/}
    if [ "$case_expect" = passes ]; then
        [ "$status" -eq 0 ] && return
        echo "FAIL $case_name: expected to pass, failed with"
    else
        [ "$status" -ne 0 ] && grep -qxF -- "$case_expect" <<<"$output" && return
        echo "FAIL $case_name: expected to fail with \"$case_expect\", gave status $status and"
    fi
    echo "    ${output//$'\n'/$'\n'    }"
    failures=$((failures + 1))
}

start_case ACallDownwardsPasses passes
source_file base/lower.cpp <<<'int lower() { return 1; }'
source_file launcher/upper.cpp <<<'int lower();
int upper() { return lower(); }'
end_case

start_case ACallUpwardsFails "base/lower.cpp.obj: base/ refers to upper(), which launcher/ defines (launcher/upper.cpp.obj)"
source_file base/lower.cpp <<<'int upper();
int lower() { return upper(); }'
source_file launcher/upper.cpp <<<'int upper() { return 2; }'
end_case

# A setting defined in the launcher's own settings area, read by a subsystem through a declaration of
# its own: no include shows it.
start_case DataReadUpwardsFails "templates/expand.cpp.obj: templates/ refers to companyName, which launcher/ defines (launcher/settings.cpp.obj)"
source_file templates/expand.cpp <<<'extern const wchar_t* const companyName;
wchar_t first() { return companyName[0]; }'
source_file launcher/settings.cpp <<<'extern const wchar_t* const companyName = L"Company";'
end_case

start_case ACallAsideFails "removal/pass.cpp.obj: removal/ refers to placeEntry(), which payload/ defines (payload/extract.cpp.obj)"
source_file removal/pass.cpp <<<'void placeEntry();
void pass() { placeEntry(); }'
source_file payload/extract.cpp <<<'void placeEntry() {}'
end_case

# The copies of an inline function or a template instance are in every object that uses one: they are
# no folder's, and a reference they answer is no edge.
start_case InlineCopiesAreNoFoldersOwn passes
source_file base/handle.h <<<'#pragma once
template <class T> T closed(T value) { return value; }
inline int twice(int value) { return 2 * value; }'
source_file base/lower.cpp <<<'int twice(int value);
int lower() { return twice(1); }'
source_file payload/middle.cpp <<<'#include "base/handle.h"
int middle() { return closed(twice(2)); }'
source_file launcher/upper.cpp <<<'#include "base/handle.h"
int upper() { return closed(twice(3)); }'
end_case

start_case AQuotedIncludeUpwardsFails "base/lower.cpp: base/ includes launcher/upper.h, which is above it, beside it or not platform-free"
source_file base/lower.cpp <<<'#include "launcher/upper.h"'
source_file launcher/upper.h <<<'#pragma once'
end_case

start_case AnIncludeInAngleBracketsIsReadToo "payload/extract.cpp: payload/ includes removal/marker.h, which is above it, beside it or not platform-free"
source_file payload/extract.cpp <<<'#include <removal/marker.h>'
source_file removal/marker.h <<<'#pragma once'
end_case

start_case TheLauncherUsesNoPacker "launcher/main.cpp: launcher/ includes packer/files.h, which is above it, beside it or not platform-free"
source_file launcher/main.cpp <<<'#include "packer/files.h"'
source_file packer/files.h <<<'#pragma once'
end_case

start_case APathWithoutFolderFails 'base/lower.cpp: #include "lower.h" names no folder'
source_file base/lower.cpp <<<'#include "lower.h"'
source_file base/lower.h <<<'#pragma once'
end_case

start_case ThePackerUsesPlatformFreeParts passes
source_file payload/format.h <<<'#pragma once
int formatVersion();'
source_file payload/format.cpp <<<'#include "payload/format.h"
int formatVersion() { return 3; }'
source_file packer/main.cpp <<<'#include "payload/format.h"
int main() { return formatVersion(); }'
end_case

start_case ThePackerUsesNoWindowsPart "packer/main.cpp.obj: packer/ refers to freeSpace(), which payload/ defines (payload/disk_windows.cpp.obj)"
source_file payload/disk_windows.cpp <<<'int freeSpace() { return 0; }'
source_file packer/main.cpp <<<'int freeSpace();
int main() { return freeSpace(); }'
end_case

if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "check-layers.sh: every case as expected"
