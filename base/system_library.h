#pragma once
// The system's libraries that only some starts need (the window and common-control libraries), loaded
// at run time when they are due, so that the launcher's import table names none of them and a start
// that needs no window loads none.

#include <windows.h>

// Loads a library of the system by its bare name: from the system directory where the system can be
// told so, and otherwise by the usual search, which the main sequence has already kept out of the
// current directory. A library the manifest asks for in another version (Common Controls 6) comes in
// that version either way. @return null when it can't be loaded.
HMODULE loadSystemLibrary(const wchar_t* name);

// Sets `function` to the export `name` of `library`. @return false, `function` null, when there is none.
template <typename Function>
bool bindExport(Function& function, HMODULE library, const char* name) {
    // Through void*: a FARPROC doesn't convert to another function type without a warning.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return function != nullptr;
}
