#include "base/system_library.h"

HMODULE loadSystemLibrary(const wchar_t* name) {
    HMODULE library = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Vista and 7 without KB2533623 know no search flags and refuse them as an invalid parameter.
    if (library == nullptr && GetLastError() == ERROR_INVALID_PARAMETER)
        library = LoadLibraryExW(name, nullptr, 0);
    return library;
}
