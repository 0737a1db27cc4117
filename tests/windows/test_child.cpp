// test_child.exe: the first entry of the test containers, started by the launcher. It reports what it
// received and behaves as the test asks, through variables the test sets in the launcher's environment:
//   TEST_CHILD_REPORT=<file>    write argc, argv[i], cwd, the TARVOS_* variables, stdin and own path
//   TEST_CHILD_ECHO=<a>;<b>...  also report each of these variables that is set, as "env:<name>"
//   TEST_CHILD_READ_STDIN=1     read standard input to its end first (reported as "stdin")
//   TEST_CHILD_OUTPUT=1         write "out 1", "err 1", "out 2", "err 2" to the two streams, in turn
//   TEST_CHILD_IGNORE_CTRL_C=1  ignore Ctrl+C
//   TEST_CHILD_READY=<file>     create this file once running (after the Ctrl+C handler is in place)
//   TEST_CHILD_READY_IN=<dir>   likewise create <dir>\<process id>: one file for each of many copies
//   TEST_CHILD_SPAWN=1          first start a copy of itself that inherits its handles, with these
//                               variables but TEST_CHILD_SPAWN and TEST_CHILD_REPORT, and report its
//                               process id as "spawned_pid"; the copy, not this one, waits (below)
//   TEST_CHILD_WAIT_FOR=<file>  wait until this file exists (at most a minute), after the ready file
//   TEST_CHILD_SLEEP_MS=<n>     sleep before exiting
//   TEST_CHILD_DONE=<file>      create this file after the sleep, just before exiting
//   TEST_CHILD_EXIT=<n>         exit code (decimal or 0x hex), 0 by default
//   TEST_CHILD_LOAD=<dll>       load this DLL by its bare name, as an application does, and report the
//                               path it came from as "loaded" (empty when none was found)
// Report values are UTF-8 with "\\", "\n" and "\r" escaped, one key=value per line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

static std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

static std::string escaped(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

static std::wstring variable(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    return length == 0 || length >= 32768 ? std::wstring() : std::wstring(value, length);
}

static bool hasVariable(const wchar_t* name) {
    return GetEnvironmentVariableW(name, nullptr, 0) != 0;
}

static BOOL WINAPI ignoreCtrlC(DWORD event) {
    return event == CTRL_C_EVENT;
}

static void line(std::string& report, const std::string& key, const std::string& value) {
    report += key + "=" + escaped(value) + "\n";
}

// Starts a copy of this program that inherits the handles meant for inheritance. @return its process
// id, 0 when it can't be started.
static DWORD spawnCopy() {
    // The copy must not hold the test's pipes, or the test would wait for it to end.
    for (DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        SetHandleInformation(GetStdHandle(stream), HANDLE_FLAG_INHERIT, 0);
    }
    SetEnvironmentVariableW(L"TEST_CHILD_SPAWN", nullptr);
    SetEnvironmentVariableW(L"TEST_CHILD_REPORT", nullptr);
    wchar_t self[32768];
    GetModuleFileNameW(nullptr, self, 32768);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(self, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return process.dwProcessId;
}

static void waitForFile(const std::wstring& path) {
    for (int i = 0; i < 3000 && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(20);
}

int wmain(int argc, wchar_t** argv) {
    std::string input;
    if (variable(L"TEST_CHILD_READ_STDIN") == L"1") {
        char buffer[4096];
        DWORD got = 0;
        const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) input.append(buffer, got);
    }
    const std::wstring reportPath = variable(L"TEST_CHILD_REPORT");
    const bool spawning = variable(L"TEST_CHILD_SPAWN") == L"1";
    const DWORD spawned = spawning ? spawnCopy() : 0;
    if (!reportPath.empty()) {
        std::string report;
        line(report, "argc", std::to_string(argc));
        for (int i = 0; i < argc; ++i) line(report, "argv[" + std::to_string(i) + "]", utf8(argv[i]));
        line(report, "command_line", utf8(GetCommandLineW()));
        wchar_t cwd[32768];
        GetCurrentDirectoryW(32768, cwd);
        line(report, "cwd", utf8(cwd));
        wchar_t self[32768];
        GetModuleFileNameW(nullptr, self, 32768);
        line(report, "self", utf8(self));
        line(report, "pid", std::to_string(GetCurrentProcessId()));
        const wchar_t* names[] = {L"TARVOS_ONEFILE_START",     L"TARVOS_ONEFILE_TIME_US",
                                  L"TARVOS_ONEFILE_RANDOM",    L"TARVOS_ONEFILE_PARENT",
                                  L"TARVOS_ONEFILE_DIRECTORY", L"TARVOS_ORIGINAL_ARGV0"};
        for (const wchar_t* name : names) {
            if (hasVariable(name)) line(report, utf8(name), utf8(variable(name)));
        }
        const std::wstring echo = variable(L"TEST_CHILD_ECHO");
        for (size_t start = 0; start < echo.size();) {
            size_t end = echo.find(L';', start);
            if (end == std::wstring::npos) end = echo.size();
            const std::wstring name = echo.substr(start, end - start);
            if (hasVariable(name.c_str())) line(report, "env:" + utf8(name), utf8(variable(name.c_str())));
            start = end + 1;
        }
        if (spawning) line(report, "spawned_pid", std::to_string(spawned));
        const std::wstring load = variable(L"TEST_CHILD_LOAD");
        if (!load.empty()) {
            wchar_t loaded[32768] = {};
            const HMODULE library = LoadLibraryW(load.c_str());
            if (library != nullptr) GetModuleFileNameW(library, loaded, 32768);
            line(report, "loaded", utf8(loaded));
        }
        line(report, "stdin", input);
        HANDLE file = CreateFileW(reportPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, report.data(), DWORD(report.size()), &written, nullptr);
        CloseHandle(file);
    }
    if (variable(L"TEST_CHILD_OUTPUT") == L"1") {
        for (int i = 1; i <= 2; ++i) {
            fprintf(stdout, "out %d\n", i);
            fflush(stdout);
            fprintf(stderr, "err %d\n", i);
            fflush(stderr);
        }
    }
    if (variable(L"TEST_CHILD_IGNORE_CTRL_C") == L"1") SetConsoleCtrlHandler(ignoreCtrlC, TRUE);
    const std::wstring ready = variable(L"TEST_CHILD_READY");
    if (!ready.empty())
        CloseHandle(CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    const std::wstring readyIn = variable(L"TEST_CHILD_READY_IN");
    if (!readyIn.empty()) {
        const std::wstring own = readyIn + L"\\" + std::to_wstring(GetCurrentProcessId());
        CloseHandle(CreateFileW(own.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    const std::wstring waitFor = variable(L"TEST_CHILD_WAIT_FOR");
    if (!spawning && !waitFor.empty()) waitForFile(waitFor);
    const std::wstring sleep = variable(L"TEST_CHILD_SLEEP_MS");
    if (!sleep.empty()) Sleep(DWORD(wcstoul(sleep.c_str(), nullptr, 10)));
    const std::wstring done = variable(L"TEST_CHILD_DONE");
    if (!done.empty())
        CloseHandle(CreateFileW(done.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    const std::wstring code = variable(L"TEST_CHILD_EXIT");
    return code.empty() ? 0 : int(wcstoul(code.c_str(), nullptr, 0));
}
