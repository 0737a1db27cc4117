#include <windows.h>

#include <shlobj.h>

#include <cwchar>

#include "base/failure.h"
#include "base/known_folders.h"
#include "base/launcher_state.h"
#include "base/wide_text.h"
#include "payload/directories.h"

static const wchar_t* knownDirectories[kKnownDirectoryCapacity];
static size_t knownCount;
static bool knownListStarted;

// A copy that can't be made, or a full list, only costs a later system call for the same directory.
static void rememberDirectory(const wchar_t* path) {
    if (knownCount >= kKnownDirectoryCapacity) return;
    const wchar_t* copy = _wcsdup(path);
    if (copy != nullptr) knownDirectories[knownCount++] = copy;
}

// The profile folder is never created by us: it is known from the start.
static void startKnownList() {
    static wchar_t home[kPathCapacity];
    home[0] = 0;
    if (!appendKnownFolder(home, CSIDL_PROFILE, kPathCapacity)) failTemplateExpansion(L"{HOME}");
    trimTrailingBackslashes(home);
    rememberDirectory(home);
    knownListStarted = true;
}

static bool isKnownDirectory(const wchar_t* path) {
    for (size_t i = 0; i < knownCount; ++i) {
        if (sameText(knownDirectories[i], path)) return true;
    }
    return false;
}

bool ensureDirectory(const wchar_t* path) {
    if (!knownListStarted) startKnownList();
    if (isKnownDirectory(path)) return true;
    if (path[0] != 0 && path[1] == L':' && path[2] == 0) return true;
    if (!CreateDirectoryW(path, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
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

size_t knownDirectoryCount() { return knownCount; }

const wchar_t* knownDirectory(size_t index) { return index < knownCount ? knownDirectories[index] : nullptr; }
