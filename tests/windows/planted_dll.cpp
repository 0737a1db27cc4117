// planted.dll: what an attacker puts beside a downloaded launcher under the names of system DLLs that
// aren't KnownDLLs (uxtheme.dll, dwmapi.dll, cryptbase.dll, version.dll). It exports nothing: whatever
// loads it runs its DllMain, which leaves "<the DLL's own path>.ran" behind, holding the path of the
// program it was loaded into, and nothing else.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t marker[MAX_PATH + 8];
    const DWORD length = GetModuleFileNameW(instance, marker, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    lstrcatW(marker, L".ran");
    wchar_t program[MAX_PATH] = {};
    const DWORD programLength = GetModuleFileNameW(nullptr, program, MAX_PATH);
    const HANDLE file = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return TRUE;
    char line[MAX_PATH * 3 + 2];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, program, static_cast<int>(programLength), line,
                                          sizeof line - 1, nullptr, nullptr);
    line[bytes] = '\n';
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(bytes + 1), &written, nullptr);
    CloseHandle(file);
    return TRUE;
}
