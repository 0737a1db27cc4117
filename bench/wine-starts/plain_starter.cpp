// plain_starter.exe PROGRAM: starts PROGRAM the way the launcher starts its child (inherited standard
// handles, the same flags), waits, and ends with its exit code; with no launcher code around it. When
// the start fails, it says so with the error, as the launcher does, and ends with 2.
#include <windows.h>

#include <cstdio>
#include <cwchar>
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 2) return 64;
    wchar_t line[4096];
    swprintf(line, 4096, L"\"%ls\"", argv[1]);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(argv[1], line, nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                        &startup, &process)) {
        char text[128];
        const int n =
            snprintf(text, sizeof text, "Error, couldn't launch child ([Error %lu])\r\n", GetLastError());
        DWORD written;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(n), &written, nullptr);
        return 2;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    return int(code);
}
