// bench-main.exe: the application's main program in the benchmark. It does nothing but end with the
// exit code it is given, so that a run measures the launcher (or its peer) and not the application.
//   bench-main.exe [CODE] [--parent-memory FILE]
// With --parent-memory it first writes the memory counters of the process that started it to FILE:
// the parent (launcher or peer) has finished unpacking and only waits, so its peak is final, and it is
// still alive for Wine to read its counters.
#include <windows.h>
// after windows.h
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>

static DWORD parentProcessId() {
    const DWORD self = GetCurrentProcessId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

static int writeParentMemory(const wchar_t* path) {
    FILE* out = _wfopen(path, L"w");
    if (out == nullptr) return 1;
    const DWORD parent = parentProcessId();
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, parent);
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    const BOOL got =
        process != nullptr &&
        GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    fprintf(out, "parent=%lu ok=%d peak_ws_kib=%llu peak_pagefile_kib=%llu ws_kib=%llu private_kib=%llu\n",
            parent, got ? 1 : 0, static_cast<unsigned long long>(counters.PeakWorkingSetSize / 1024),
            static_cast<unsigned long long>(counters.PeakPagefileUsage / 1024),
            static_cast<unsigned long long>(counters.WorkingSetSize / 1024),
            static_cast<unsigned long long>(counters.PrivateUsage / 1024));
    if (process != nullptr) CloseHandle(process);
    return fclose(out) == 0 && got ? 0 : 1;
}

int wmain(int argc, wchar_t** argv) {
    int code = 0;
    for (int i = 1; i < argc; ++i) {
        if (wcscmp(argv[i], L"--parent-memory") == 0 && i + 1 < argc) {
            if (writeParentMemory(argv[++i]) != 0) return 101;
        } else {
            code = _wtoi(argv[i]);
        }
    }
    return code;
}
