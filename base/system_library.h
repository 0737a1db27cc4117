#pragma once
// The system's libraries that the launcher loads at run time: the shell library (folders and the command
// line, on every start), and the window and common-control libraries that only some starts need, so
// that the launcher's import table names nothing but KnownDLLs and a start that needs no window loads
// none. None of them ever comes from the launcher's own folder, where a downloaded launcher may have
// company (a Downloads folder).

#include <windows.h>

// The first thing a launcher does: restricts this process's DLL search to the system directory
// (SetDefaultDllDirectories, where the system has it), for every library loaded from here on and for
// the libraries those load, and takes the current directory out of the search as well.
void restrictLibrarySearch();

// Loads a library of the system: by its bare name, searched in the system directory alone, so that a
// library the manifest asks for in another version (Common Controls 6) comes in that version. On a
// system without the search flags (Windows 6.0, and 6.1 without KB2533623) by its full path in the
// system directory instead, its own imports searched from there first; Common Controls are then
// those of the system directory (version 5). Never by the usual search order. @return null when it
// can't be loaded.
HMODULE loadSystemLibrary(const wchar_t* name);

// Sets `function` to the export `name` of `library`. @return false, `function` null, when there is none.
template <typename Function>
bool bindExport(Function& function, HMODULE library, const char* name) {
    // Through void*: a FARPROC doesn't convert to another function type without a warning.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return function != nullptr;
}

// The same for the export `name` of the system library `library`, loaded as loadSystemLibrary does.
template <typename Function>
bool bindSystemExport(Function& function, const wchar_t* library, const char* name) {
    const HMODULE module = loadSystemLibrary(library);
    if (module == nullptr) {
        function = nullptr;
        return false;
    }
    return bindExport(function, module, name);
}
