#include "base/system_library.h"
#include "base/wide_text.h"

// Whether the system took SetDefaultDllDirectories: set once, on the main thread, before any other
// thread exists.
static bool searchRestricted;

void restrictLibrarySearch() {
    // Looked up, not imported: Windows 6.0 and 6.1 without KB2533623 don't have it, and an import would
    // keep the launcher from starting there at all. kernel32 is loaded in every process.
    BOOL(WINAPI * setDefaultDirectories)(DWORD) = nullptr;
    if (bindExport(setDefaultDirectories, GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories"))
        searchRestricted = setDefaultDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
    SetDllDirectoryW(L"");
}

HMODULE loadSystemLibrary(const wchar_t* name) {
    if (searchRestricted) return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    size_t end = length;
    if (length == 0 || length >= MAX_PATH || !appendIfRoom(path, MAX_PATH, end, L"\\", 1) ||
        !appendIfRoom(path, MAX_PATH, end, name, textLength(name)))
        return nullptr;
    // A full path: no search for the library itself, and its imports are looked for in its own
    // directory before anywhere else (the current directory is out already).
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
