// start_stress.exe MODE ROUNDS COUNT WORK PROGRAM [CHILD]: starts processes as the reliability test
// does, many rounds over, and counts what didn't come back as it should.
//   MODE launcher: each round copies PROGRAM (a test launcher) into a fresh directory below WORK and
//                  starts COUNT copies of it at once, on its empty cache
//   MODE plain:    each round copies CHILD to <fresh directory>\unpacked\child.exe and PROGRAM (a plain
//                  starter) beside it, and starts COUNT starters at once, each starting the child
// The children (the test child) exit 5 after 200 ms. Each process's standard output and error go to a
// file of its own. Prints a line for each unexpected result and a summary.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

static void removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

static std::string readAll(const std::wstring& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return "";
    std::string s;
    char b[4096];
    DWORD got;
    while (ReadFile(f, b, sizeof b, &got, nullptr) && got) s.append(b, got);
    CloseHandle(f);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 6) return 64;
    const std::wstring mode = argv[1];
    const int rounds = _wtoi(argv[2]), count = _wtoi(argv[3]);
    const std::wstring work = argv[4], program = argv[5], child = argc > 6 ? argv[6] : L"";
    SetEnvironmentVariableW(L"TEST_CHILD_EXIT", L"5");
    SetEnvironmentVariableW(L"TEST_CHILD_SLEEP_MS", L"200");
    CreateDirectoryW(work.c_str(), nullptr);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    long long starts = 0, expected = 0;
    std::map<DWORD, long long> driverFailures;
    std::map<std::string, long long> other;
    for (int round = 0; round < rounds; ++round) {
        const std::wstring dir = work + L"\\r" + std::to_wstring(round % 4);
        removeTree(dir);
        CreateDirectoryW(dir.c_str(), nullptr);
        std::wstring line;
        if (mode == L"launcher") {
            CopyFileW(program.c_str(), (dir + L"\\launcher.exe").c_str(), FALSE);
            line = L"\"" + dir + L"\\launcher.exe\"";
        } else {
            CreateDirectoryW((dir + L"\\unpacked").c_str(), nullptr);
            CopyFileW(child.c_str(), (dir + L"\\unpacked\\child.exe").c_str(), FALSE);
            CopyFileW(program.c_str(), (dir + L"\\starter.exe").c_str(), FALSE);
            line = L"\"" + dir + L"\\starter.exe\" \"" + dir + L"\\unpacked\\child.exe\"";
        }
        std::vector<HANDLE> processes(count, nullptr);
        std::vector<HANDLE> outputs(count, nullptr);
        for (int i = 0; i < count; ++i) {
            outputs[i] = CreateFileW((dir + L"\\out-" + std::to_wstring(i) + L".txt").c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0, nullptr);
            STARTUPINFOW startup = {};
            startup.cb = sizeof startup;
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = nul;
            startup.hStdOutput = outputs[i];
            startup.hStdError = outputs[i];
            PROCESS_INFORMATION pi = {};
            std::wstring l = line;
            ++starts;
            if (!CreateProcessW(nullptr, &l[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &pi)) {
                const DWORD e = GetLastError();
                ++driverFailures[e];
                printf("round %d process %d: the driver's CreateProcessW failed: error %lu\n", round, i, e);
                continue;
            }
            CloseHandle(pi.hThread);
            processes[i] = pi.hProcess;
        }
        for (int i = 0; i < count; ++i) {
            if (!processes[i]) {
                CloseHandle(outputs[i]);
                continue;
            }
            if (WaitForSingleObject(processes[i], 120000) != WAIT_OBJECT_0)
                TerminateProcess(processes[i], 0xDEAD);
            DWORD code = 0;
            GetExitCodeProcess(processes[i], &code);
            CloseHandle(processes[i]);
            CloseHandle(outputs[i]);
            if (code == 5) {
                ++expected;
                continue;
            }
            const std::string text = readAll(dir + L"\\out-" + std::to_wstring(i) + L".txt");
            char key[600];
            snprintf(key, sizeof key, "exit %lu: %s", code, text.c_str());
            ++other[key];
            printf("round %d process %d: %s\n", round, i, key);
        }
        fflush(stdout);
    }
    long long failures = 0;
    for (auto& [e, n] : driverFailures) failures += n;
    for (auto& [k, n] : other) failures += n;
    printf("summary mode=%ls rounds=%d count=%d starts=%lld expected=%lld failures=%lld\n", mode.c_str(),
           rounds, count, starts, expected, failures);
    for (auto& [e, n] : driverFailures) printf("  driver CreateProcessW error %lu: %lld\n", e, n);
    for (auto& [k, n] : other) printf("  %s: %lld\n", k.c_str(), n);
    return failures ? 1 : 0;
}
