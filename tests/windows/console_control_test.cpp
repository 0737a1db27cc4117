// Console control events reach a launcher through ctrl_driver, which gives it a console of its own:
// a running child gets five seconds to end, an event with no child running is left to the system.
// Each case runs with a console launcher, which shares the driver's console on Windows and under every
// Wine, and with a GUI launcher, which has a console only where the system attaches a GUI-subsystem
// program to its parent's (Wine 8; not Windows, not Wine 10): there it is reported as skipped.
#include <gtest/gtest.h>

#include <cstdio>

#include "test_support.h"

namespace {
// A kind of launcher: the fixtures for a quick start and for one that takes a while to unpack.
struct LauncherKind {
    const char* name;
    const wchar_t* basic;
    const wchar_t* large;
    bool needsTheParentsConsole;
};

const LauncherKind kKinds[] = {
    {"Console", L"console", L"large-console", false},
    {"Gui", L"basic", L"large", true},
};

void PrintTo(const LauncherKind& kind, std::ostream* out) {
    *out << kind.name;
}

// Whether a GUI-subsystem program that ctrl_driver starts shares the driver's console, asked once of
// console_probe.exe; empty when it does, otherwise why the GUI cases can't run here.
const std::string& whyGuiProgramsGetNoEvents() {
    static const std::string reason = [] {
        const RunResult probe =
            runProgram(quoteArgument(testProgramDirectory() + L"\\ctrl_driver.exe") + L" --no-event - " +
                       quoteArgument(testProgramDirectory() + L"\\console_probe.exe"));
        unsigned long attached = 2;
        long long elapsed = 0;
        if (sscanf(probe.out.c_str(), "exit=%lu elapsed_ms=%lld", &attached, &elapsed) != 2)
            return "console_probe could not be run: " + probe.out + probe.err;
        if (attached == 1) return std::string();
        return std::string(
            "a GUI-subsystem program started by a console program has no console here, as on Windows "
            "(Wine 8 attaches it to its parent's): no console control event can reach a GUI launcher, "
            "so the console launcher's case is the one that applies");
    }();
    return reason;
}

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
    // The launcher's standard error goes to a file, so that Wine's failure to start its child is told
    // from the launcher's own failures.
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

class ConsoleControl : public testing::TestWithParam<LauncherKind> {
  protected:
    void SetUp() override {
        if (GetParam().needsTheParentsConsole && !whyGuiProgramsGetNoEvents().empty())
            GTEST_SKIP() << whyGuiProgramsGetNoEvents();
    }
};

TEST_P(ConsoleControl, ChildThatIgnoresCtrlCIsTerminatedAfterTheGrace) {
    RunOptions options;
    options.environment[L"TEST_CHILD_IGNORE_CTRL_C"] = L"1";
    options.environment[L"TEST_CHILD_SLEEP_MS"] = L"60000";
    const ControlRun run = sendCtrlC(GetParam().basic, L"ready", options);
    // Not before the five seconds of grace (the driver gives up 30 s after the event).
    EXPECT_GE(run.elapsedMilliseconds, 4900);
    EXPECT_FALSE(fileExists(run.directory + L"\\done"));
    // The child was terminated with 0; the launcher ended by the default handling or with that 0.
    EXPECT_TRUE(endedByDefaultHandling(run.exitCode)) << std::hex << run.exitCode;
}

TEST_P(ConsoleControl, ChildThatEndsWithinTheGraceIsNotTerminated) {
    RunOptions options;
    options.environment[L"TEST_CHILD_IGNORE_CTRL_C"] = L"1";
    options.environment[L"TEST_CHILD_SLEEP_MS"] = L"1000";
    options.environment[L"TEST_CHILD_EXIT"] = L"7";
    const ControlRun run = sendCtrlC(GetParam().basic, L"ready", options);
    EXPECT_TRUE(fileExists(run.directory + L"\\done"));
    EXPECT_TRUE(endedByDefaultHandling(run.exitCode) || run.exitCode == 7) << std::hex << run.exitCode;
}

TEST_P(ConsoleControl, EventWhileUnpackingIsLeftToTheDefaultHandling) {
    // The large fixture takes a while to unpack; the event comes once its first file is written.
    RunOptions options;
    options.environment[L"TEST_CHILD_EXIT"] = L"9";
    const ControlRun run = sendCtrlC(GetParam().large, L"unpacked\\child.exe", options);
    EXPECT_TRUE(endedByDefaultHandling(run.exitCode)) << std::hex << run.exitCode;
    EXPECT_TRUE(fileExists(run.directory + L"\\unpacked\\child.exe"));
    EXPECT_FALSE(fileExists(run.directory + L"\\ready"));  // the child never ran
}

TEST_P(ConsoleControl, EventRacingTheChildsExitNeverBreaksTheLauncher) {
    // The child exits by itself right around the moment the event arrives; whichever comes first, the
    // launcher ends with the child's code or the default handling's, and never hangs or crashes.
    for (int round = 0; round < 100; ++round) {
        RunOptions options;
        options.environment[L"TEST_CHILD_EXIT"] = L"5";
        options.environment[L"TEST_CHILD_IGNORE_CTRL_C"] = L"1";
        options.environment[L"TEST_CHILD_SLEEP_MS"] = std::to_wstring(round % 5 * 10);
        const ControlRun run = sendCtrlC(GetParam().basic, L"ready", options);
        ASSERT_TRUE(run.ended) << "round " << round;
        EXPECT_TRUE(run.exitCode == 5 || endedByDefaultHandling(run.exitCode))
            << "round " << round << ": " << std::hex << run.exitCode;
    }
}

INSTANTIATE_TEST_SUITE_P(Launcher, ConsoleControl, testing::ValuesIn(kKinds), CaseName());

// With parallel unpacking the writers are at work when the event comes: it ends the launcher as it
// ends one that unpacks on one thread.
TEST(ConsoleControlOnTwoWriters, EventWhileUnpackingIsLeftToTheDefaultHandling) {
    RunOptions options;
    options.environment[L"TEST_CHILD_EXIT"] = L"9";
    const ControlRun run = sendCtrlC(L"large-console-parallel", L"unpacked\\child.exe", options);
    EXPECT_TRUE(endedByDefaultHandling(run.exitCode)) << std::hex << run.exitCode;
    EXPECT_TRUE(fileExists(run.directory + L"\\unpacked\\child.exe"));
    EXPECT_FALSE(fileExists(run.directory + L"\\ready"));  // the child never ran
}
}  // namespace
