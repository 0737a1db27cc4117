// bench-pass.exe: what a launcher with nothing to unpack does. It starts PROGRAM with the rest of its
// own command line, the same way the launcher starts its child (inherited standard handles), waits,
// and ends with the child's exit code.
//   bench-pass.exe PROGRAM [ARGS...]
// Its start minus that of bench-empty.exe is the cost of the second process a launcher needs.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cwchar>

// The command line after its first argument, by the same quoting rule that CommandLineToArgvW uses
// for the program name: a quoted name ends at the next quote, an unquoted one at white space.
static wchar_t* afterFirstArgument(wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line != 0 && *line != L'"') ++line;
        if (*line == L'"') ++line;
    } else {
        while (*line != 0 && *line != L' ' && *line != L'\t') ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr || count < 2) return 2;
    wchar_t* childLine = afterFirstArgument(GetCommandLineW());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(arguments[1], childLine, nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr,
                        nullptr, &startup, &process)) {
        return 2;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    LocalFree(arguments);
    return static_cast<int>(code);
}
