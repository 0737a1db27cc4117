// default_search_probe.exe: a program with no code of the launcher's that loads what the launcher's
// progress window and failure dialog load (shell32; user32, gdi32 and comctl32, whose progress bar it
// shows and paints) by the search order every process starts with, the way the launcher did before it
// restricted its own. It imports only kernel32 and the C runtime, like the launcher, and exits at once.
//   default_search_probe [restricted]
// With "restricted" it first does what the launcher now does: SetDefaultDllDirectories with the system
// directory alone, and SetDllDirectoryW(L"").
#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include <cstring>

template <typename Function>
static Function bind(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && wcscmp(argv[1], L"restricted") == 0) {
        const auto restrict =
            bind<BOOL(WINAPI*)(DWORD)>(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
        if (restrict == nullptr || !restrict(LOAD_LIBRARY_SEARCH_SYSTEM32)) return 2;
        SetDllDirectoryW(L"");
    }
    LoadLibraryW(L"shell32.dll");
    const HMODULE user32 = LoadLibraryW(L"user32.dll");
    const HMODULE comctl32 = LoadLibraryW(L"comctl32.dll");
    if (user32 == nullptr || comctl32 == nullptr) return 1;
    const INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    bind<decltype(&InitCommonControlsEx)>(comctl32, "InitCommonControlsEx")(&controls);
    const HWND bar = bind<decltype(&CreateWindowExW)>(user32, "CreateWindowExW")(
        0, PROGRESS_CLASSW, L"default_search_probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 60, nullptr,
        nullptr, nullptr, nullptr);
    if (bar == nullptr) return 1;
    bind<decltype(&UpdateWindow)>(user32, "UpdateWindow")(bar);
    bind<decltype(&DestroyWindow)>(user32, "DestroyWindow")(bar);
    return 0;
}
