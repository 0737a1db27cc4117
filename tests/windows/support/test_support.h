#pragma once
// Helpers for the Windows-side tests: starting programs with pipes and reading their full exit code,
// fresh working directories, and small file utilities. Paths are Windows paths (wide strings).

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// CaseName, shared with the native tests.
#include "tests/common/case_name.h"

struct RunOptions {
    // Variables to set (a value) or remove (std::nullopt) in the child's environment; the rest is ours.
    std::map<std::wstring, std::optional<std::wstring>> environment;
    std::string standardInput;
    std::wstring currentDirectory;  // empty: ours
    std::wstring applicationName;   // empty: the command line's first argument names the program
    DWORD timeoutMilliseconds = 60000;
};

struct RunResult {
    DWORD exitCode = 0;
    std::string out;  // standard output, as bytes
    std::string err;  // standard error, as bytes
    bool timedOut = false;
    DWORD processId = 0;
};

// Fails the running test, naming `what`, as one that met Wine's failure to start a process
// (support/wine_rerun.h), so that wine-run runs it once more.
void failForWineStartFailure(const std::string& what);

// CreateProcessW; when it fails with ERROR_INTERNAL_ERROR, Wine's failure to start a process, the test
// is failed with failForWineStartFailure (and FALSE returned, the error kept, as for any failure).
BOOL startProcess(const wchar_t* application, wchar_t* commandLine, BOOL inheritHandles, DWORD flags,
                  void* environment, const wchar_t* directory, STARTUPINFOW* startup,
                  PROCESS_INFORMATION* process);

// Whether a launcher that ended with `exitCode` and standard error `err` met Wine's failure to start
// its main program, the test child, complete below `unpacked`. Then the test is failed with
// failForWineStartFailure and `unpacked` removed, so that the test runs again from a fresh cache.
bool recognizeWineLaunchFailure(DWORD exitCode, const std::string& err, const std::wstring& unpacked);

// The runtime's abort ends a process with this status and prints nothing for a GUI program.
constexpr DWORD kAbortStatus = 3;

// Starts `commandLine` (the program is its first argument) with pipes for its standard streams and
// waits for it. A program that doesn't end in time is terminated and reported as timed out. A launcher
// that unpacks beside itself is checked with recognizeWineLaunchFailure.
RunResult runProgram(const std::wstring& commandLine, const RunOptions& options = {});

// Quotes one argument for a command line.
std::wstring quoteArgument(const std::wstring& argument);

// The directory of the running test program.
std::wstring testProgramDirectory();

// The launcher fixture `name` (without ".exe") built next to the tests.
std::wstring fixtureLauncher(const std::wstring& name);

// "<suite>.<test>" of the running test, with the "/" of parameterized names as "_": usable as a file name.
std::wstring currentTestName();

// A new, empty directory for the running test: work\<suite>.<test> below the test program.
std::wstring freshTestDirectory();

// Copies the launcher fixture `name` into `directory` as `fileName`; @return the copy's path. Test
// launchers unpack to {PROGRAM_DIR}\unpacked, so each copy gets a cache of its own.
std::wstring placeLauncher(const std::wstring& name, const std::wstring& directory,
                           const std::wstring& fileName = L"launcher.exe");

// A copy of a launcher fixture in a directory of the test's, and what its latest run gave.
struct LauncherRun {
    std::wstring directory;   // where the copy lies
    std::wstring launcher;    // the copy's path
    std::wstring unpacked;    // where a fixture with the default template unpacks: directory\unpacked
    std::wstring reportFile;  // where the test child reports: directory\report.txt unless changed
    RunResult result;
    std::map<std::wstring, std::wstring> report;  // empty when the child didn't report
};

// Places a copy of the fixture `name` in `directory` (a fresh one for the running test when empty) as
// `fileName`, without running it.
LauncherRun placeFixture(const std::wstring& name, const std::wstring& directory = L"",
                         const std::wstring& fileName = L"launcher.exe");

// GCC 14 warns of a reference returned by a call that has a temporary argument, though it may point
// elsewhere; for the functions it marks, it points into an argument that outlives the call.
#if defined(__GNUC__) && __GNUC__ >= 14
#define TARVOS_NOT_DANGLING [[gnu::no_dangling]]
#else
#define TARVOS_NOT_DANGLING
#endif

// Starts `commandLine` (the copy alone when empty) with the test child asked to report to
// `run.reportFile`, waits for it, and reads the report. @return run.result, replaced on each run.
TARVOS_NOT_DANGLING const RunResult& runLauncher(LauncherRun& run, RunOptions options = {},
                                                 const std::wstring& commandLine = L"");

// placeFixture in a fresh directory, then runLauncher once.
LauncherRun runFixture(const std::wstring& name, const RunOptions& options = {});

// Looks every 20 ms whether `done` holds, until it does. @return false when it still didn't after
// `milliseconds`: a bound that only a hung program reaches, never what a test waits for.
bool waitUntil(const std::function<bool()>& done, DWORD milliseconds);

// Copies a file; fails the test on error.
void copyFileOrFail(const std::wstring& from, const std::wstring& to);

std::string readFileBytes(const std::wstring& path);
void writeFileBytes(const std::wstring& path, const std::string& bytes);
bool fileExists(const std::wstring& path);
bool directoryExists(const std::wstring& path);
uint64_t lastWriteTime(const std::wstring& path);
// Sets the last-write time of the file at `path` (100-ns ticks since 1601); fails the test on error.
void setLastWriteTime(const std::wstring& path, uint64_t time);
// Moves the last-write time of the file at `path` a day back: a write after this shows a later time,
// however coarse the file system's clock, with no wait for the clock to move.
void moveWriteTimeBack(const std::wstring& path);
void removeTree(const std::wstring& path);

// Every file below `directory`, relative, "\" separated, sorted.
std::vector<std::wstring> listFiles(const std::wstring& directory);

// Every file below `directory` with its content, by its name in listFiles.
std::map<std::wstring, std::string> snapshot(const std::wstring& directory);

// UTF-8 <-> UTF-16.
std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

// The test child's report: key=value lines (UTF-8) written to the file its TEST_CHILD_REPORT names.
std::map<std::wstring, std::wstring> readChildReport(const std::wstring& path);

// Security attributes made from SDDL text, none for empty text; freed with the object.
class SddlSecurity {
  public:
    explicit SddlSecurity(const std::wstring& sddl);
    ~SddlSecurity();
    SddlSecurity(const SddlSecurity&) = delete;
    SddlSecurity& operator=(const SddlSecurity&) = delete;
    SECURITY_ATTRIBUTES* get() { return descriptor_ == nullptr ? nullptr : &attributes_; }

  private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_ = {};
};
