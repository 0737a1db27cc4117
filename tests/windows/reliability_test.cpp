// The launcher under stress: many starts at once on an empty cache, starts killed while unpacking.
#include <gtest/gtest.h>

#include "base/unique_handle.h"
#include "test_support.h"

namespace {
std::wstring sourceApp(const std::wstring& name) {
    return testProgramDirectory() + L"\\" + name;
}

// Every file of the application below `unpacked`, with the content it has in the source directory.
void expectUnpackedExactly(const std::wstring& app, const std::wstring& unpacked) {
    const std::vector<std::wstring> files = listFiles(app);
    ASSERT_EQ(listFiles(unpacked), files);
    for (const std::wstring& file : files) {
        ASSERT_EQ(readFileBytes(unpacked + L"\\" + file), readFileBytes(app + L"\\" + file)) << toUtf8(file);
    }
}

// Starts `count` copies of the launcher at once, then waits for all of them; each one's standard error
// goes to a file beside it, read when it fails. Their applications run until all of them do, so every
// start but the first looks at the files while another's application runs from them. @return their
// exit codes.
std::vector<DWORD> runTogether(const std::wstring& launcher, int count, RunOptions options) {
    const std::wstring directory = launcher.substr(0, launcher.find_last_of(L'\\'));
    const std::wstring running = directory + L"\\running";
    const std::wstring release = directory + L"\\release";
    CreateDirectoryW(running.c_str(), nullptr);
    options.environment[L"TEST_CHILD_READY_IN"] = running;
    options.environment[L"TEST_CHILD_WAIT_FOR"] = release;
    std::vector<UniqueKernelHandle> processes;
    for (const auto& [name, value] : options.environment)
        SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    for (int i = 0; i < count; ++i) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        // Inheritable only until this launcher has it: the next ones get files of their own.
        const UniqueFile err(CreateFileW((directory + L"\\err-" + std::to_wstring(i) + L".txt").c_str(),
                                         GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                                         nullptr));
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = err.get();
        PROCESS_INFORMATION process = {};
        std::wstring line = quoteArgument(launcher);
        if (!startProcess(nullptr, &line[0], TRUE, 0, nullptr, nullptr, &startup, &process)) {
            ADD_FAILURE() << "cannot start: " << GetLastError();
            continue;
        }
        CloseHandle(process.hThread);
        processes.emplace_back(process.hProcess);
    }
    // The variables were for them alone.
    for (const auto& setting : options.environment) SetEnvironmentVariableW(setting.first.c_str(), nullptr);
    std::vector<HANDLE> handles;
    for (const UniqueKernelHandle& process : processes) handles.push_back(process.get());
    // A launcher that ends first, whose application never ran, lets the others' end too.
    EXPECT_TRUE(waitUntil(
        [&] {
            return listFiles(running).size() >= processes.size() ||
                   WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE, 0) != WAIT_TIMEOUT;
        },
        60000))
        << "the applications never all ran";
    writeFileBytes(release, "");
    std::vector<DWORD> codes;
    for (const UniqueKernelHandle& process : processes) {
        if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0)
            TerminateProcess(process.get(), 0xDEAD);
        DWORD code = 0;
        GetExitCodeProcess(process.get(), &code);
        codes.push_back(code);
    }
    return codes;
}

TEST(Reliability, ConcurrentStartsOnAnEmptyCacheAllRunTheApplication) {
    RunOptions options;
    options.environment[L"TEST_CHILD_EXIT"] = L"5";
    for (int round = 0; round < 20; ++round) {
        const std::wstring directory = freshTestDirectory();
        const std::wstring launcher = placeLauncher(L"basic", directory);
        const std::vector<DWORD> codes = runTogether(launcher, 8, options);
        for (size_t i = 0; i < codes.size(); ++i) {
            const std::string err = readFileBytes(directory + L"\\err-" + std::to_wstring(i) + L".txt");
            if (recognizeWineLaunchFailure(codes[i], err, directory + L"\\unpacked")) return;
            EXPECT_EQ(codes[i], 5u) << "round " << round << ", launcher " << i << ": " << err;
        }
        expectUnpackedExactly(sourceApp(L"basic-app"), directory + L"\\unpacked");
        if (HasFailure()) break;
    }
}
}  // namespace

namespace {
// Starts the launcher and terminates it once `killWhen` exists: a first run cut off while unpacking.
void startAndKill(const std::wstring& launcher, const std::wstring& killWhen) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::wstring line = quoteArgument(launcher);
    ASSERT_TRUE(startProcess(nullptr, &line[0], FALSE, 0, nullptr, nullptr, &startup, &process));
    const UniqueKernelHandle processHandle(process.hProcess), threadHandle(process.hThread);
    // Looks for the file every millisecond, waiting on the launcher in between: a launcher that ends
    // first ends the wait at once, and the test leaves the processor to the launcher it races.
    while (!fileExists(killWhen) && WaitForSingleObject(processHandle.get(), 1) == WAIT_TIMEOUT) {
    }
    TerminateProcess(processHandle.get(), 1);
    WaitForSingleObject(processHandle.get(), INFINITE);
}

TEST(Reliability, InterruptedFirstRunIsRepairedByTheNextRun) {
    const std::wstring app = sourceApp(L"large-app");
    const wchar_t* killPoints[] = {L"child.exe", L"data\\part1.bin", L"data\\part20.bin",
                                   L"data\\part40.bin"};
    const std::wstring base = freshTestDirectory();
    int point = 0;
    for (const wchar_t* killWhen : killPoints) {
        const std::wstring directory = base + L"\\" + std::to_wstring(point++);
        CreateDirectoryW(directory.c_str(), nullptr);
        const std::wstring launcher = placeLauncher(L"large", directory);
        const std::wstring unpacked = directory + L"\\unpacked";
        startAndKill(launcher, unpacked + L"\\" + killWhen);
        // What the killed run left: files already right keep their write time, moved back here so that
        // a rewrite would show; the rest is rewritten.
        std::map<std::wstring, uint64_t> right;
        for (const std::wstring& file : listFiles(unpacked)) {
            const std::wstring path = unpacked + L"\\" + file;
            if (readFileBytes(path) == readFileBytes(app + L"\\" + file)) {
                moveWriteTimeBack(path);
                right[file] = lastWriteTime(path);
            }
        }
        RunOptions options;
        options.environment[L"TEST_CHILD_EXIT"] = L"4";
        EXPECT_EQ(runProgram(quoteArgument(launcher), options).exitCode, 4u) << toUtf8(killWhen);
        expectUnpackedExactly(app, unpacked);
        for (const auto& [file, time] : right)
            EXPECT_EQ(lastWriteTime(unpacked + L"\\" + file), time) << toUtf8(file);
    }
}

uint64_t freeBytes(const wchar_t* root) {
    ULARGE_INTEGER available, total, free;
    return GetDiskFreeSpaceExW(root, &available, &total, &free) ? available.QuadPart : 0;
}

TEST(Reliability, FullDiskStopsWithTheSystemsReasonAndANextRunCompletes) {
    ULARGE_INTEGER available, total, free;
    if (!GetDiskFreeSpaceExW(L"S:\\", &available, &total, &free) || total.QuadPart > (uint64_t(100) << 20)) {
        GTEST_SKIP() << "no small file system as S: (mounting a tmpfs needs root or sudo)";
    }
    removeTree(L"S:\\tarvos-full");
    // Leave 16 MiB: the 48 MiB application can't fit.
    const std::wstring filler = L"S:\\filler";
    {
        const UniqueFile file(
            CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        const std::string chunk(1 << 20, 'f');
        DWORD written = 0;
        while (freeBytes(L"S:\\") > (uint64_t(17) << 20) &&
               WriteFile(file.get(), chunk.data(), DWORD(chunk.size()), &written, nullptr)) {
        }
    }
    LauncherRun run = placeFixture(L"full-disk");
    const RunResult full = runLauncher(run);
    const std::string expected = "Error, couldn't unpack file to target path. ([Error 112] ";
    EXPECT_EQ(full.err.substr(0, expected.size()), expected) << full.err;
    EXPECT_EQ(full.err.substr(full.err.size() - 3), ")\r\n");
    EXPECT_EQ(full.exitCode, 2u);

    DeleteFileW(filler.c_str());
    RunOptions options;
    options.environment[L"TEST_CHILD_EXIT"] = L"6";
    EXPECT_EQ(runLauncher(run, options).exitCode, 6u);
    expectUnpackedExactly(sourceApp(L"large-app"), L"S:\\tarvos-full");
    removeTree(L"S:\\tarvos-full");
}

TEST(Paths, NonAsciiDirectoriesWorkEndToEnd) {
    const std::wstring directory = freshTestDirectory() + L"\\J\u00fcrgen \u6570\u636e";
    CreateDirectoryW(directory.c_str(), nullptr);
    LauncherRun run = placeFixture(L"basic", directory, L"\u00e4pp.exe");
    const RunResult& result = runLauncher(run);
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    expectUnpackedExactly(sourceApp(L"basic-app"), run.unpacked);
    EXPECT_EQ(run.report.at(L"argv[0]"), directory + L"\\\u00e4pp.exe");
    EXPECT_EQ(run.report.at(L"TARVOS_ONEFILE_DIRECTORY"), directory);
}

TEST(Paths, EntryPathsPast260CharactersAreUnpacked) {
    const LauncherRun run = runFixture(L"deep-path");
    const RunResult& result = run.result;
    expectUnpackedExactly(sourceApp(L"basic-app"),
                          run.directory + L"\\" + std::wstring(150, L'a') + L"\\" + std::wstring(150, L'b'));
    // Wine can't start a program from a path of 260 or more characters.
    EXPECT_EQ(result.err.rfind("Error, couldn't launch child ([Error ", 0), 0u) << result.err;
    EXPECT_EQ(result.exitCode, 2u);
}

TEST(Paths, ExtractionDirectoryOf4095UnitsLeavesNoRoomForAnEntry) {
    // The directory itself fits; "\child.exe" after it doesn't: the capacity is exceeded at the first
    // entry, before any file or directory is made.
    const RunResult result = runProgram(quoteArgument(placeLauncher(L"path-4095", L"D:", L"path-4095.exe")));
    EXPECT_EQ(result.exitCode, kAbortStatus);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

// The template's fixed text leaves 73 units (with the terminator) for the launcher's own path, which
// is longer: the expansion fails before anything is made, rather than unpacking below a cut path.
TEST(Paths, LauncherPathLongerThanTheRoomLeftCantBeExpanded) {
    const std::wstring directory = freshTestDirectory() + L"\\" + std::wstring(80, L'd');
    ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr));
    const std::wstring launcher = placeLauncher(L"program-no-room", directory);
    ASSERT_GE(launcher.size(), 73u);
    const RunResult result = runProgram(quoteArgument(launcher));
    std::string fixedText = "D:";
    for (int i = 0; i < 20; ++i) fixedText += "\\" + std::string(200, 'n');
    EXPECT_EQ(result.err, "Error, couldn't runtime expand spec '" + fixedText + "\\{PROGRAM_DIR}'.\r\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitCode, kAbortStatus);
    EXPECT_FALSE(directoryExists(L"D:\\" + std::wstring(200, L'n')));
}

TEST(Paths, ExtractionDirectoryOf4096UnitsCantBeExpanded) {
    const RunResult result = runProgram(quoteArgument(placeLauncher(L"path-4096", L"D:", L"path-4096.exe")));
    EXPECT_EQ(result.exitCode, kAbortStatus);
    EXPECT_EQ(result.err.rfind("Error, couldn't runtime expand spec '{PROGRAM_DIR}\\pppp", 0), 0u)
        << result.err.substr(0, 80);
}
}  // namespace
