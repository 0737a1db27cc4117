#pragma once
// Helpers for the Windows-side tests: starting programs with pipes and reading their full exit code,
// fresh working directories, and small file utilities. Paths are Windows paths (wide strings).

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// CreateProcessW, tried again a few times when it fails with ERROR_INTERNAL_ERROR: Wine 8 gives that
// now and then when many processes start at once, and the tests are not about their own starts.
BOOL createProcessRetrying(const wchar_t* application, wchar_t* commandLine, BOOL inheritHandles, DWORD flags,
                           void* environment, const wchar_t* directory, STARTUPINFOW* startup,
                           PROCESS_INFORMATION* process);

// Starts `commandLine` (the program is its first argument) with pipes for its standard streams and
// waits for it. A program that doesn't end in time is terminated and reported as timed out.
RunResult runProgram(const std::wstring& commandLine, const RunOptions& options = {});

// Quotes one argument for a command line.
std::wstring quoteArgument(const std::wstring& argument);

// The directory of the running test program.
std::wstring testProgramDirectory();

// The launcher fixture `name` (without ".exe") built next to the tests.
std::wstring fixtureLauncher(const std::wstring& name);

// A new, empty directory for the running test: work\<suite>.<test> below the test program.
std::wstring freshTestDirectory();

// Copies the launcher fixture `name` into `directory` as `fileName`; @return the copy's path. Test
// launchers unpack to {PROGRAM_DIR}\unpacked, so each copy gets a cache of its own.
std::wstring placeLauncher(const std::wstring& name, const std::wstring& directory,
                           const std::wstring& fileName = L"launcher.exe");

// Copies a file; fails the test on error.
void copyFileOrFail(const std::wstring& from, const std::wstring& to);

std::string readFileBytes(const std::wstring& path);
void writeFileBytes(const std::wstring& path, const std::string& bytes);
bool fileExists(const std::wstring& path);
bool directoryExists(const std::wstring& path);
uint64_t lastWriteTime(const std::wstring& path);
void removeTree(const std::wstring& path);

// Every file below `directory`, relative, "\" separated, sorted.
std::vector<std::wstring> listFiles(const std::wstring& directory);

// UTF-8 <-> UTF-16.
std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

// The test child's report: key=value lines (UTF-8) written to the file its TEST_CHILD_REPORT names.
std::map<std::wstring, std::wstring> readChildReport(const std::wstring& path);
