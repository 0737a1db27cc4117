// The console control handler's decisions, with the handler called directly while the launcher's code
// waits for a real child on another thread, as the system calls it on a thread of its own: no console is
// involved, so these hold under every Wine as on Windows, whether or not the system would deliver the
// event to a launcher of either subsystem (console_control_tests try the delivery).
#include <gtest/gtest.h>

#include "base/launcher_state.h"
#include "base/wide_text.h"
#include "child/run_child.h"
#include "support/wine_rerun.h"
#include "test_support.h"

namespace {
// The test child started and waited for on a thread of its own; `childStarted` is set once the handler
// can see it.
HANDLE childStarted;
unsigned long childStatus;

DWORD WINAPI runChildThread(void*) {
    startChild();
    SetEvent(childStarted);
    childStatus = waitForChild();
    return 0;
}

// TEST_CHILD_* variables and their values.
using ChildSettings = std::map<std::wstring, std::wstring>;

// startChild ends the process when it can't start the child, as the launcher does, so Wine's failure to
// start a process (support/wine_rerun.h) can't be told afterwards: the rerun is asked for before the
// start, and the request withdrawn once the child runs (wine-run acts on it only with Wine's own line).
void withdrawRerunRequest() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"TARVOS_WINE_RERUN_REQUEST", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    CloseHandle(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            TRUNCATE_EXISTING, 0, nullptr));
}

class ChildRun {
  public:
    // Starts the test child with `settings` and waits until it runs.
    explicit ChildRun(const ChildSettings& settings) : settings_(settings) {
        for (const auto& [name, value] : settings_) SetEnvironmentVariableW(name.c_str(), value.c_str());
        copyText(programPath, kPathCapacity, (testProgramDirectory() + L"\\test_child.exe").c_str());
        childStarted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        askWineRunForRerun("startChild could not start the test child, maybe with error 1359");
        thread_ = CreateThread(nullptr, 0, runChildThread, nullptr, 0, nullptr);
        const HANDLE either[] = {childStarted, thread_};
        EXPECT_EQ(WaitForMultipleObjects(2, either, FALSE, 60000), WAIT_OBJECT_0);
        withdrawRerunRequest();
    }
    ~ChildRun() {
        finish();
        CloseHandle(thread_);
        CloseHandle(childStarted);
        for (const auto& setting : settings_) SetEnvironmentVariableW(setting.first.c_str(), nullptr);
    }
    // Whether the child is still waited for.
    bool waiting() const { return WaitForSingleObject(thread_, 0) == WAIT_TIMEOUT; }
    // Waits for the wait to return. @return the child's exit status as waitForChild gave it.
    unsigned long finish() {
        EXPECT_EQ(WaitForSingleObject(thread_, 120000), WAIT_OBJECT_0);
        return childStatus;
    }

  private:
    ChildSettings settings_;
    HANDLE thread_ = nullptr;
};

struct Event {
    const char* name;
    DWORD value;
};

const Event kControlEvents[] = {
    {"CtrlC", CTRL_C_EVENT},       {"CtrlBreak", CTRL_BREAK_EVENT},   {"Close", CTRL_CLOSE_EVENT},
    {"Logoff", CTRL_LOGOFF_EVENT}, {"Shutdown", CTRL_SHUTDOWN_EVENT},
};
void PrintTo(const Event& event, std::ostream* out) {
    *out << event.name;
}
// Values the system assigns to no console control event.
const Event kOtherEvents[] = {{"Three", 3}, {"Four", 4}, {"Seven", 7}, {"Large", 0x1000}};

class ConsoleHandlerControlEvent : public testing::TestWithParam<Event> {};
class ConsoleHandlerOtherEvent : public testing::TestWithParam<Event> {};

TEST_P(ConsoleHandlerControlEvent, WaitsForAChildThatEndsWithinTheGraceAndLeavesItAlone) {
    const std::wstring directory = freshTestDirectory();
    ChildRun child(ChildSettings{{L"TEST_CHILD_SLEEP_MS", L"500"},
                                 {L"TEST_CHILD_DONE", directory + L"\\done"},
                                 {L"TEST_CHILD_EXIT", L"7"}});
    EXPECT_FALSE(consoleControlHandler(GetParam().value));
    // The handler returned only once the child had ended, and it ended by itself, with its own code.
    EXPECT_TRUE(fileExists(directory + L"\\done"));
    EXPECT_EQ(child.finish(), 7u);
}

TEST_P(ConsoleHandlerControlEvent, WithNoChildRunningIsLeftToTheSystem) {
    // Before any child, and after one has ended (its handle closed by then).
    EXPECT_FALSE(consoleControlHandler(GetParam().value));
    {
        ChildRun child(ChildSettings{{L"TEST_CHILD_EXIT", L"3"}});
        EXPECT_EQ(child.finish(), 3u);
    }
    EXPECT_FALSE(consoleControlHandler(GetParam().value));
}

INSTANTIATE_TEST_SUITE_P(Handler, ConsoleHandlerControlEvent, testing::ValuesIn(kControlEvents), CaseName());

TEST(ConsoleHandler, TerminatesAChildThatOutlastsTheGraceWithStatusZero) {
    const std::wstring directory = freshTestDirectory();
    ChildRun child(ChildSettings{{L"TEST_CHILD_SLEEP_MS", L"60000"},
                                 {L"TEST_CHILD_DONE", directory + L"\\done"},
                                 {L"TEST_CHILD_EXIT", L"7"}});
    LARGE_INTEGER frequency, called, returned;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&called);
    EXPECT_FALSE(consoleControlHandler(CTRL_CLOSE_EVENT));
    QueryPerformanceCounter(&returned);
    EXPECT_GE((returned.QuadPart - called.QuadPart) * 1000 / frequency.QuadPart, 4900);
    EXPECT_EQ(child.finish(), 0u);
    EXPECT_FALSE(fileExists(directory + L"\\done"));
}

TEST_P(ConsoleHandlerOtherEvent, IsLeftToTheSystemWithoutTouchingTheChild) {
    const std::wstring directory = freshTestDirectory();
    const std::wstring release = directory + L"\\release";
    ChildRun child(ChildSettings{{L"TEST_CHILD_WAIT_FOR", release},
                                 {L"TEST_CHILD_DONE", directory + L"\\done"},
                                 {L"TEST_CHILD_EXIT", L"5"}});
    EXPECT_FALSE(consoleControlHandler(GetParam().value));
    // The child waits for the release file: the handler returned without waiting for it or ending it.
    EXPECT_TRUE(child.waiting());
    EXPECT_FALSE(fileExists(directory + L"\\done"));
    writeFileBytes(release, "");
    EXPECT_EQ(child.finish(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Handler, ConsoleHandlerOtherEvent, testing::ValuesIn(kOtherEvents), CaseName());
}  // namespace
