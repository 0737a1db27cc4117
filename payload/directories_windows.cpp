#include <shlobj.h>
#include <windows.h>

#include <cstdint>
#include <cwchar>

#include "base/failure.h"
#include "base/known_folders.h"
#include "base/launcher_state.h"
#include "base/wide_text.h"
#include "payload/directories.h"

static const wchar_t* knownDirectories[kKnownDirectoryCapacity];
static size_t knownCount;
static bool knownListStarted;

// An open-addressing index over the list, so that a lookup costs a few comparisons however long the
// list is: each slot holds 1 + a list position, 0 when free. With twice as many slots as entries a
// probe ends soon at a free slot.
constexpr size_t kIndexSlots = 2 * kKnownDirectoryCapacity;
static_assert((kIndexSlots & (kIndexSlots - 1)) == 0, "the index is masked, not divided");
static_assert(kKnownDirectoryCapacity < UINT16_MAX, "a slot holds a list position");
static uint16_t indexSlots[kIndexSlots];

// The outermost of the directories this process created last: one path, however many it creates. A
// cold start creates the extraction directory first, so that one stays for the whole start.
static wchar_t newDirectory[kPathCapacity];
static size_t newDirectoryLength;

static bool isBelow(const wchar_t* path, const wchar_t* directory, size_t length) {
    return length != 0 && wcsncmp(path, directory, length) == 0 && path[length] == L'\\';
}

static void rememberNewDirectory(const wchar_t* path) {
    if (!isBelow(path, newDirectory, newDirectoryLength))
        newDirectoryLength = copyText(newDirectory, kPathCapacity, path);
}

// A copy that can't be made, or a full list, only costs a later system call for the same directory.
static void rememberDirectory(const wchar_t* path) {
    if (knownCount >= kKnownDirectoryCapacity) return;
    const wchar_t* copy = _wcsdup(path);
    if (copy == nullptr) return;
    size_t slot = static_cast<size_t>(textHash(copy)) & (kIndexSlots - 1);
    while (indexSlots[slot] != 0) slot = (slot + 1) & (kIndexSlots - 1);
    knownDirectories[knownCount++] = copy;
    indexSlots[slot] = static_cast<uint16_t>(knownCount);
}

// The profile folder is never created by us: it is known from the start.
bool startKnownDirectories() {
    if (knownListStarted) return true;
    static wchar_t home[kPathCapacity];
    home[0] = 0;
    if (!appendKnownFolder(home, CSIDL_PROFILE, kPathCapacity)) return false;
    trimTrailingBackslashes(home);
    rememberDirectory(home);
    knownListStarted = true;
    return true;
}

// Exact comparison of the units, as the names were remembered: another letter case is another entry.
static bool isKnownDirectory(const wchar_t* path) {
    for (size_t slot = static_cast<size_t>(textHash(path)) & (kIndexSlots - 1); indexSlots[slot] != 0;
         slot = (slot + 1) & (kIndexSlots - 1)) {
        if (sameText(knownDirectories[indexSlots[slot] - 1], path)) return true;
    }
    return false;
}

bool ensureDirectory(const wchar_t* path) {
    if (!startKnownDirectories()) failTemplateExpansion(L"{HOME}");
    if (isKnownDirectory(path)) return true;
    if (path[0] != 0 && path[1] == L':' && path[2] == 0) return true;
    if (CreateDirectoryW(path, nullptr)) {
        rememberNewDirectory(path);
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
        return false;
    }
    rememberDirectory(path);
    return true;
}

// Index of the last "\" after the first unit within the first `length` units, or 0 when there is none.
static size_t lastSeparator(const wchar_t* path, size_t length) {
    for (size_t i = length; i > 1; --i) {
        if (path[i - 1] == L'\\') return i - 1;
    }
    return 0;
}

// The climb of the recursive formulation, as a loop over one buffer: going up, each ancestor is cut off
// at its separator and tried; once one succeeds (or the top is reached) the separators are put back one
// by one and every level below is tried again, outermost first. A loop keeps the stack flat for paths
// with thousands of missing levels.
bool makeParentDirectories(const wchar_t* filePath) {
    static wchar_t path[kPathCapacity];
    static size_t cuts[kPathCapacity];
    const size_t length = copyText(path, kPathCapacity, filePath);
    size_t levels = 0;
    size_t cut = lastSeparator(path, length);
    if (cut == 0) return true;
    path[cut] = 0;
    cuts[levels++] = cut;
    if (ensureDirectory(path)) return true;
    for (;;) {
        cut = lastSeparator(path, cuts[levels - 1]);
        if (cut == 0) break;
        path[cut] = 0;
        cuts[levels++] = cut;
        if (ensureDirectory(path)) {
            path[cuts[--levels]] = L'\\';
            break;
        }
    }
    bool made = true;
    while (levels > 0) {
        made = ensureDirectory(path);
        path[cuts[--levels]] = L'\\';
    }
    return made;
}

// Only "\\" separates here, as in the climb above; Windows also takes "/" for one, and with it or a
// component ending in a dot ("..", or a name that Windows trims to another) a path could lead out of
// the directory. The packer makes no such names; one in a container made otherwise keeps its probe.
bool isInsideNewDirectory(const wchar_t* path) {
    if (!isBelow(path, newDirectory, newDirectoryLength)) return false;
    for (const wchar_t* unit = path + newDirectoryLength + 1; *unit != 0; ++unit) {
        if (*unit == L'/') return false;
        if (*unit == L'.' && (unit[1] == L'\\' || unit[1] == 0)) return false;
    }
    return true;
}

size_t knownDirectoryCount() {
    return knownCount;
}

const wchar_t* knownDirectory(size_t index) {
    return index < knownCount ? knownDirectories[index] : nullptr;
}
