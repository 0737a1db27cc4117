// A launcher made with --console: a console-subsystem program that cmd.exe waits for, whose exit
// status lands in %ERRORLEVEL%, whose application writes to the same console, and which Ctrl+C on
// that console reaches.
#include <gtest/gtest.h>

#include <cstdio>

#include "test_support.h"

namespace {
// The Subsystem field of a launcher file's optional header.
WORD subsystemOf(const std::wstring& path) {
    const std::string image = readFileBytes(path);
    if (image.size() < 0x40) return 0;
    DWORD headers = 0;
    memcpy(&headers, image.data() + 0x3C, sizeof headers);
    // The signature, the file header, then the optional header with Subsystem at offset 68.
    const size_t field = size_t(headers) + 4 + sizeof(IMAGE_FILE_HEADER) + 68;
    if (image.size() < field + 2) return 0;
    WORD subsystem = 0;
    memcpy(&subsystem, image.data() + field, sizeof subsystem);
    return subsystem;
}

TEST(ConsoleLauncher, HasTheConsoleSubsystemAndTheDefaultLauncherNot) {
    EXPECT_EQ(subsystemOf(fixtureLauncher(L"console")), IMAGE_SUBSYSTEM_WINDOWS_CUI);
    EXPECT_EQ(subsystemOf(fixtureLauncher(L"basic")), IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

TEST(ConsoleLauncher, CmdWaitsForItAndGetsItsStatusAndOutput) {
    const std::wstring directory = freshTestDirectory();
    placeLauncher(L"console", directory, L"app.exe");
    // %ERRORLEVEL% is read after the launcher ended; a line of the script after it shows that cmd
    // waited for the launcher and its application.
    writeFileBytes(directory + L"\\run.cmd", "@echo off\r\napp.exe one two\r\necho level=%ERRORLEVEL%\r\n");
    RunOptions options;
    options.currentDirectory = directory;
    options.environment[L"TEST_CHILD_OUTPUT"] = L"1";
    options.environment[L"TEST_CHILD_EXIT"] = L"300";
    options.environment[L"TEST_CHILD_REPORT"] = directory + L"\\report.txt";
    const RunResult result = runProgram(L"cmd.exe /c run.cmd", options);
    const size_t first = result.out.find("out 1");
    const size_t second = result.out.find("out 2");
    const size_t level = result.out.find("level=300");
    ASSERT_NE(first, std::string::npos) << result.out;
    ASSERT_NE(second, std::string::npos) << result.out;
    ASSERT_NE(level, std::string::npos) << result.out;
    EXPECT_LT(first, second);
    EXPECT_LT(second, level);
    EXPECT_NE(result.err.find("err 2"), std::string::npos) << result.err;
    const auto report = readChildReport(directory + L"\\report.txt");
    EXPECT_EQ(report.at(L"argc"), L"3");
}

TEST(ConsoleLauncher, ExitStatusIsTheApplicationsFull32Bits) {
    const std::wstring directory = freshTestDirectory();
    const std::wstring launcher = placeLauncher(L"console", directory);
    for (const wchar_t* code : {L"0", L"7", L"0xC0000005", L"0x12345678"}) {
        RunOptions options;
        options.environment[L"TEST_CHILD_EXIT"] = code;
        const RunResult result = runProgram(quoteArgument(launcher), options);
        EXPECT_EQ(result.exitCode, wcstoul(code, nullptr, 0)) << toUtf8(code) << result.err;
    }
}

// ctrl_driver makes a console and starts the launcher on it; a console-subsystem launcher shares that
// console with the driver and its application, so the event reaches all three.
TEST(ConsoleLauncher, CtrlCReachesTheLauncherWhichGivesTheApplicationItsGrace) {
    const std::wstring directory = freshTestDirectory();
    const std::wstring launcher = placeLauncher(L"console", directory);
    RunOptions options;
    options.environment[L"TEST_CHILD_IGNORE_CTRL_C"] = L"1";
    options.environment[L"TEST_CHILD_SLEEP_MS"] = L"60000";
    options.environment[L"TEST_CHILD_READY"] = directory + L"\\ready";
    options.environment[L"TEST_CHILD_DONE"] = directory + L"\\done";
    const RunResult result =
        runProgram(quoteArgument(testProgramDirectory() + L"\\ctrl_driver.exe") + L" --when-exists " +
                       quoteArgument(directory + L"\\ready") + L" " + quoteArgument(launcher),
                   options);
    unsigned long code = 0;
    long long elapsed = 0;
    ASSERT_EQ(sscanf(result.out.c_str(), "exit=%lu elapsed_ms=%lld", &code, &elapsed), 2)
        << result.out << result.err;
    // The launcher survived the event and ended the application after the five seconds of grace
    // (the driver gives up 30 s after the event).
    EXPECT_GE(elapsed, 4900);
    EXPECT_LT(elapsed, 29000);
    EXPECT_FALSE(fileExists(directory + L"\\done"));
}
}  // namespace
