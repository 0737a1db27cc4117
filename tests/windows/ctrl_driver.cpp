// ctrl_driver.exe: starts a program on a console of its own and sends it Ctrl+C.
//   ctrl_driver [--errors FILE] (--when-exists PATH | --when-found PATTERN | --no-event -) PROGRAM [ARGS...]
// PATTERN may hold wildcards in its last component ("dir\*.partial"). With --errors, the program's
// standard error is FILE (made anew) and it inherits that handle alone, so that a test can read what a
// launcher without a console of its own says. --no-event sends nothing and waits for the program to
// end: what a program started from this console gets (console_probe.exe tells whether it shares it).
// Prints "exit=<code> elapsed_ms=<ms>" for the program, the time from the event to its end, or
// "timeout" when it didn't end within 30 s of the event.
// The driver leaves the console it was given and makes a new one, so that the event reaches only the
// processes started here; its own handler keeps the driver alive through the event.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "support/wine_rerun.h"

static BOOL WINAPI survive(DWORD) {
    return TRUE;
}

int wmain(int argc, wchar_t** argv) {
    const wchar_t* errors = nullptr;
    if (argc >= 3 && std::wstring(argv[1]) == L"--errors") {
        errors = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc < 4) {
        fprintf(
            stderr,
            "usage: ctrl_driver [--errors FILE] (--when-exists PATH | --when-found PATTERN | --no-event -) "
            "PROGRAM [ARGS...]\n");
        return 2;
    }
    const std::wstring mode = argv[1];
    const std::wstring when = argv[2];
    std::wstring commandLine;
    for (int i = 3; i < argc; ++i) commandLine += (i > 3 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";

    // Standard handles stay what the parent gave (files or pipes); only the console changes.
    FreeConsole();
    AllocConsole();
    SetConsoleCtrlHandler(survive, TRUE);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    BOOL inherit = FALSE;
    if (errors != nullptr) {
        // The handles this driver was given stay its own: the program must not hold the test's pipes.
        for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
            SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
        SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
        startup.hStdError = CreateFileW(errors, GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (startup.hStdError == INVALID_HANDLE_VALUE) {
            printf("cannot make %ls: error %lu\n", errors, GetLastError());
            return 2;
        }
        startup.dwFlags = STARTF_USESTDHANDLES;
        inherit = TRUE;
    }
    PROCESS_INFORMATION process = {};
    LARGE_INTEGER frequency, sent, ended;
    QueryPerformanceFrequency(&frequency);
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, inherit, 0, nullptr, nullptr, &startup,
                        &process)) {
        const DWORD error = GetLastError();
        // Wine's failure to start a process: the test that runs this driver is run once more.
        if (error == ERROR_INTERNAL_ERROR)
            askWineRunForRerun("ctrl_driver could not start its program: error 1359");
        printf("cannot start: error %lu\n", error);
        return 2;
    }
    if (mode == L"--no-event") {
        // Nothing to wait for before the event that isn't sent.
    } else if (mode == L"--when-found") {
        for (;;) {
            WIN32_FIND_DATAW found;
            const HANDLE search = FindFirstFileW(when.c_str(), &found);
            if (search != INVALID_HANDLE_VALUE) {
                FindClose(search);
                break;
            }
            if (WaitForSingleObject(process.hProcess, 1) != WAIT_TIMEOUT) break;
        }
    } else {
        while (GetFileAttributesW(when.c_str()) == INVALID_FILE_ATTRIBUTES &&
               WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
        }
    }
    QueryPerformanceCounter(&sent);
    if (mode != L"--no-event") GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        printf("timeout\n");
        return 1;
    }
    QueryPerformanceCounter(&ended);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    printf("exit=%lu elapsed_ms=%lld\n", code, (ended.QuadPart - sent.QuadPart) * 1000 / frequency.QuadPart);
    return 0;
}
