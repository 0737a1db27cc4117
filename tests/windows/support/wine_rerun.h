#pragma once
// Wine 8 now and then can't start a process at all: the new process ends before any of its code runs
// (scripts/wine-env.sh has the cause), its parent's CreateProcessW fails with ERROR_INTERNAL_ERROR
// (1359), and a launcher whose child it was reports "couldn't launch child" with that error. That is
// the one failure a test may be run again for: a test that meets it says so here, and tests/wine/wine-run
// runs the test once more, but only when Wine also printed its own line for that failure.
#include <windows.h>

#include <string>

// The launcher's whole report of that failure, on its standard error, with its exit status 2.
constexpr char kWineLaunchFailure[] = "Error, couldn't launch child ([Error 1359] Internal error.)\r\n";

// Appends `what` as a line to the file that wine-run names in TARVOS_WINE_RERUN_REQUEST.
// @return whether there was such a file to tell.
inline bool askWineRunForRerun(const std::string& what) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"TARVOS_WINE_RERUN_REQUEST", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    const HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const std::string line = what + "\n";
    DWORD written = 0;
    const BOOL wrote = WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
    CloseHandle(file);
    return wrote && written == line.size();
}
