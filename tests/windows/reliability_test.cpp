// The launcher under stress: many starts at once on an empty cache, starts killed while unpacking.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {
std::wstring sourceApp(const std::wstring& name) { return testProgramDirectory() + L"\\" + name; }

// Every file of the application below `unpacked`, with the content it has in the source directory.
void expectUnpackedExactly(const std::wstring& app, const std::wstring& unpacked) {
    const std::vector<std::wstring> files = listFiles(app);
    ASSERT_EQ(listFiles(unpacked), files);
    for (const std::wstring& file : files) {
        ASSERT_EQ(readFileBytes(unpacked + L"\\" + file), readFileBytes(app + L"\\" + file)) << toUtf8(file);
    }
}

struct Started {
    HANDLE process;
    DWORD exitCode;
};

// Starts `count` copies of the command at once, then waits for all of them.
std::vector<DWORD> runTogether(const std::wstring& commandLine, int count, const RunOptions& options) {
    std::vector<HANDLE> processes;
    for (const auto& [name, value] : options.environment) SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    for (int i = 0; i < count; ++i) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        std::wstring line = commandLine;
        if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
            ADD_FAILURE() << "cannot start: " << GetLastError();
            continue;
        }
        CloseHandle(process.hThread);
        processes.push_back(process.hProcess);
    }
    std::vector<DWORD> codes;
    for (HANDLE process : processes) {
        if (WaitForSingleObject(process, 60000) != WAIT_OBJECT_0) TerminateProcess(process, 0xDEAD);
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        codes.push_back(code);
        CloseHandle(process);
    }
    return codes;
}

TEST(Reliability, ConcurrentStartsOnAnEmptyCacheAllRunTheApplication) {
    RunOptions options;
    options.environment[L"TEST_CHILD_EXIT"] = L"5";
    options.environment[L"TEST_CHILD_SLEEP_MS"] = L"200";
    for (int round = 0; round < 20; ++round) {
        const std::wstring directory = freshTestDirectory();
        const std::wstring launcher = placeLauncher(L"basic", directory);
        const std::vector<DWORD> codes = runTogether(quoteArgument(launcher), 8, options);
        for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], 5u) << "round " << round << ", launcher " << i;
        expectUnpackedExactly(sourceApp(L"basic-app"), directory + L"\\unpacked");
        if (HasFailure()) break;
    }
}
}  // namespace
