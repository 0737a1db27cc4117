// Console control events reach a launcher through ctrl_driver, which gives it a console of its own:
// a running child gets five seconds to end, an event with no child running is left to the system.
#include <gtest/gtest.h>

#include <cstdio>

#include "test_support.h"

namespace {
// Console control events, through ctrl_driver, which gives the launcher a console of its own.
struct ControlRun {
    std::wstring directory;
    DWORD exitCode = 0;
    long long elapsedMilliseconds = 0;
    bool ended = false;
};

// Sends Ctrl+C once `waitFor` (relative to the run's directory) exists.
ControlRun sendCtrlC(const std::wstring& fixture, const std::wstring& waitFor, RunOptions options) {
    LauncherRun launcher = placeFixture(fixture);
    ControlRun run;
    run.directory = launcher.directory;
    options.environment[L"TEST_CHILD_READY"] = run.directory + L"\\ready";
    options.environment[L"TEST_CHILD_DONE"] = run.directory + L"\\done";
    // The launcher has no console of its own to write to: its standard error goes to a file, so that
    // Wine's failure to start its child is told from the launcher's own failures.
    const std::wstring errors = run.directory + L"\\errors.txt";
    const RunResult& result = runLauncher(launcher, options,
                                          quoteArgument(testProgramDirectory() + L"\\ctrl_driver.exe") +
                                              L" --errors " + quoteArgument(errors) + L" --when-exists " +
                                              quoteArgument(run.directory + L"\\" + waitFor) + L" " +
                                              quoteArgument(launcher.launcher));
    unsigned long code = 0;
    run.ended = sscanf(result.out.c_str(), "exit=%lu elapsed_ms=%lld", &code, &run.elapsedMilliseconds) == 2;
    run.exitCode = code;
    EXPECT_TRUE(run.ended) << result.out << result.err;
    recognizeWineLaunchFailure(run.exitCode, readFileBytes(errors), launcher.unpacked);
    return run;
}

// The system's default handling of Ctrl+C ends a process with STATUS_CONTROL_C_EXIT on Windows and
// with 0 under Wine.
bool endedByDefaultHandling(DWORD code) {
    return code == 0xC000013A || code == 0;
}

TEST(ConsoleControl, ChildThatIgnoresCtrlCIsTerminatedAfterTheGrace) {
    RunOptions options;
    options.environment[L"TEST_CHILD_IGNORE_CTRL_C"] = L"1";
    options.environment[L"TEST_CHILD_SLEEP_MS"] = L"60000";
    const ControlRun run = sendCtrlC(L"basic", L"ready", options);
    // Not before the five seconds of grace (the driver gives up 30 s after the event).
    EXPECT_GE(run.elapsedMilliseconds, 4900);
    EXPECT_FALSE(fileExists(run.directory + L"\\done"));
    // The child was terminated with 0; the launcher ended by the default handling or with that 0.
    EXPECT_TRUE(endedByDefaultHandling(run.exitCode)) << std::hex << run.exitCode;
}

TEST(ConsoleControl, ChildThatEndsWithinTheGraceIsNotTerminated) {
    RunOptions options;
    options.environment[L"TEST_CHILD_IGNORE_CTRL_C"] = L"1";
    options.environment[L"TEST_CHILD_SLEEP_MS"] = L"1000";
    options.environment[L"TEST_CHILD_EXIT"] = L"7";
    const ControlRun run = sendCtrlC(L"basic", L"ready", options);
    EXPECT_TRUE(fileExists(run.directory + L"\\done"));
    EXPECT_TRUE(endedByDefaultHandling(run.exitCode) || run.exitCode == 7) << std::hex << run.exitCode;
}

TEST(ConsoleControl, EventWhileUnpackingIsLeftToTheDefaultHandling) {
    // The large fixture takes a while to unpack; the event comes once its first file is written.
    RunOptions options;
    options.environment[L"TEST_CHILD_EXIT"] = L"9";
    const ControlRun run = sendCtrlC(L"large", L"unpacked\\child.exe", options);
    EXPECT_TRUE(endedByDefaultHandling(run.exitCode)) << std::hex << run.exitCode;
    EXPECT_TRUE(fileExists(run.directory + L"\\unpacked\\child.exe"));
    EXPECT_FALSE(fileExists(run.directory + L"\\ready"));  // the child never ran
}

TEST(ConsoleControl, EventRacingTheChildsExitNeverBreaksTheLauncher) {
    // The child exits by itself right around the moment the event arrives; whichever comes first, the
    // launcher ends with the child's code or the default handling's, and never hangs or crashes.
    for (int round = 0; round < 100; ++round) {
        RunOptions options;
        options.environment[L"TEST_CHILD_EXIT"] = L"5";
        options.environment[L"TEST_CHILD_IGNORE_CTRL_C"] = L"1";
        options.environment[L"TEST_CHILD_SLEEP_MS"] = std::to_wstring(round % 5 * 10);
        const ControlRun run = sendCtrlC(L"basic", L"ready", options);
        ASSERT_TRUE(run.ended) << "round " << round;
        EXPECT_TRUE(run.exitCode == 5 || endedByDefaultHandling(run.exitCode))
            << "round " << round << ": " << std::hex << run.exitCode;
    }
}
}  // namespace
