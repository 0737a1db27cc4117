// bench-driver.exe: the benchmark's timer on the Windows side. It starts a program the way a user's
// shell would (CreateProcessW), waits for it and reports, per run, the time from just before
// CreateProcessW to the end of the wait (QueryPerformanceCounter), the exit code as a Windows parent
// sees it, and the process's memory counters read after it ended. (Under Wine 8 those counters are
// mostly zero by then, so bench/run takes the launcher's memory from its child instead.)
//   bench-driver.exe [--runs N] [--expect CODE] PROGRAM [ARGS...]
// One line per run on standard output: "us=... exit=... peak_ws_kib=... peak_pagefile_kib=...".
// Exits with 3 when a run's exit code differs from --expect, so a broken pass-through can't pass as a
// fast one.
#include <windows.h>
// after windows.h
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

// One argument in the quoting CommandLineToArgvW undoes: backslashes double only before a quote.
static void appendQuoted(std::wstring& line, const wchar_t* argument) {
    if (!line.empty()) line += L' ';
    if (*argument != 0 && wcspbrk(argument, L" \t\n\v\"") == nullptr) {
        line += argument;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (const wchar_t* p = argument; *p != 0; ++p) {
        if (*p == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(*p == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += *p;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

int wmain(int argc, wchar_t** argv) {
    int runs = 1;
    long expect = -1;
    int first = 1;
    while (first + 1 < argc && argv[first][0] == L'-') {
        if (wcscmp(argv[first], L"--runs") == 0) {
            runs = _wtoi(argv[first + 1]);
        } else if (wcscmp(argv[first], L"--expect") == 0) {
            expect = wcstol(argv[first + 1], nullptr, 10);
        } else {
            break;
        }
        first += 2;
    }
    if (first >= argc || runs < 1) {
        fwprintf(stderr, L"usage: bench-driver.exe [--runs N] [--expect CODE] PROGRAM [ARGS...]\n");
        return 2;
    }
    std::wstring line;
    for (int i = first; i < argc; ++i) appendQuoted(line, argv[i]);

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    int status = 0;
    for (int run = 0; run < runs; ++run) {
        std::wstring mutableLine = line;  // CreateProcessW may write into the command line
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION process = {};
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        if (!CreateProcessW(argv[first], &mutableLine[0], nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS,
                            nullptr, nullptr, &startup, &process)) {
            fwprintf(stderr, L"bench-driver: can't start %ls (error %lu)\n", argv[first], GetLastError());
            return 2;
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        QueryPerformanceCounter(&end);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof counters;
        const BOOL got = GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        const double us = double(end.QuadPart - start.QuadPart) * 1e6 / double(frequency.QuadPart);
        printf("us=%.1f exit=%lu memory_ok=%d peak_ws_kib=%llu peak_pagefile_kib=%llu\n", us, code,
               got ? 1 : 0, static_cast<unsigned long long>(counters.PeakWorkingSetSize / 1024),
               static_cast<unsigned long long>(counters.PeakPagefileUsage / 1024));
        fflush(stdout);
        if (expect >= 0 && code != static_cast<DWORD>(expect)) status = 3;
    }
    return status;
}
