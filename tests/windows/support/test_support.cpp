#include "test_support.h"

#include <gtest/gtest.h>
// after windows.h, which it needs
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <thread>

#include "base/unique_handle.h"
#include "wine_rerun.h"

namespace {
// Builds the block CreateProcessW takes: our own variables with `changes` applied. A=1 and B=2
// become "A=1\0B=2\0\0".
std::wstring environmentBlock(const std::map<std::wstring, std::optional<std::wstring>>& changes) {
    std::map<std::wstring, std::wstring> variables;
    wchar_t* current = GetEnvironmentStringsW();
    // The block is a run of NUL-terminated strings closed by an empty one, so each step skips the
    // text and its NUL.
    for (const wchar_t* entry = current; *entry != 0; entry += wcslen(entry) + 1) {
        const std::wstring text = entry;
        // Entries such as "=C:=C:\dir" keep their leading "=".
        const size_t equals = text.find(L'=', 1);
        if (equals == std::wstring::npos) continue;
        variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    FreeEnvironmentStringsW(current);
    for (const auto& [name, value] : changes) {
        // Names are case-insensitive on Windows: drop any spelling of the name first.
        for (auto it = variables.begin(); it != variables.end();) {
            // erase returns the iterator after the erased entry, so the loop header must not
            // advance as well.
            it = _wcsicmp(it->first.c_str(), name.c_str()) == 0 ? variables.erase(it) : std::next(it);
        }
        // std::nullopt leaves the name removed, while an empty string sets it to an empty value.
        if (value) variables[name] = *value;
    }
    std::wstring block;
    for (const auto& [name, value] : variables) block += name + L"=" + value + L'\0';
    // The extra NUL is the empty string that ends the block.
    block += L'\0';
    return block;
}

// Runs on a thread of its own for each output stream. It ends when ReadFile fails, as it does once
// every writing end is closed, or when a read gives no bytes.
void readAll(HANDLE pipe, std::string& into) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
}

// "C:\a\b.exe" gives "C:\a"; a path without a backslash comes back whole, because find_last_of
// then gives npos.
std::wstring parentOf(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\'));
}

// The program a command line starts: the application name when given, else its first argument.
std::wstring programOf(const std::wstring& commandLine, const RunOptions& options) {
    if (!options.applicationName.empty()) return options.applicationName;
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(commandLine.c_str(), &count);
    std::wstring program = arguments != nullptr && count > 0 ? arguments[0] : L"";
    // The argument array is one allocation, so a single LocalFree releases it, after the first
    // argument has been copied out.
    LocalFree(arguments);
    return program;
}

// Unlike currentTestName, this keeps the "/" of parameterized names and copes with no test
// running.
std::string currentTestNameUtf8() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return info == nullptr ? "(no test)" : std::string(info->test_suite_name()) + "." + info->name();
}

// The child writes "\\", "\n" and "\r" for a backslash, a line feed and a carriage return.
std::string unescape(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        // Taking both characters of a pair at once keeps an escaped backslash from joining what
        // follows: the four characters \\nb give \nb with a plain "n", not a line feed.
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}
}  // namespace

std::wstring quoteArgument(const std::wstring& argument) {
    // An empty argument must be quoted too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') ++i, ++backslashes;
        if (i == argument.size()) {
            quoted.append(2 * backslashes, L'\\');
            break;
        }
        // Backslashes are special only before a quote: n of them become 2n+1, the last one
        // escaping the quote, so one backslash and a quote become three and a quote. Before other
        // characters they stay as they are.
        quoted.append(argument[i] == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        quoted += argument[i];
    }
    return quoted + L"\"";
}

// The rerun is requested first because the failure text says whether it was granted. ADD_FAILURE
// doesn't leave the function, so callers carry on and clean up.
void failForWineStartFailure(const std::string& what) {
    const bool asked = askWineRunForRerun(currentTestNameUtf8() + ": " + what);
    ADD_FAILURE() << "Wine could not start a process: " << what
                  << (asked ? "; wine-run runs this test once more"
                            : "; not run by wine-run, so not run again");
}

BOOL startProcess(const wchar_t* application, wchar_t* commandLine, BOOL inheritHandles, DWORD flags,
                  void* environment, const wchar_t* directory, STARTUPINFOW* startup,
                  PROCESS_INFORMATION* process) {
    if (CreateProcessW(application, commandLine, nullptr, nullptr, inheritHandles, flags, environment,
                       directory, startup, process)) {
        return TRUE;
    }
    // Read at once, since the calls made while reporting may overwrite the thread's last error; it
    // is put back below for the caller.
    const DWORD error = GetLastError();
    if (error == ERROR_INTERNAL_ERROR)
        failForWineStartFailure("CreateProcessW of " + toUtf8(commandLine) + ": error 1359");
    SetLastError(error);
    return FALSE;
}

// The cheap tests on exit code and error text come first; only then are the unpacked child and the
// original read and compared byte for byte.
bool recognizeWineLaunchFailure(DWORD exitCode, const std::string& err, const std::wstring& unpacked) {
    if (exitCode != 2 || err != kWineLaunchFailure) return false;
    const std::wstring program = unpacked + L"\\child.exe";
    const std::string bytes = readFileBytes(program);
    // readFileBytes gives an empty string for a missing file, so a child that was never unpacked
    // doesn't count, nor does a partly written one.
    if (bytes.empty() || bytes != readFileBytes(testProgramDirectory() + L"\\test_child.exe")) return false;
    removeTree(unpacked);
    failForWineStartFailure("the launcher could not start " + toUtf8(program) +
                            ", which is complete: error 1359");
    return true;
}

namespace {
// Both ends of an anonymous pipe; `inherited` is the end the child gets.
struct Pipe {
    UniqueKernelHandle inherited;
    UniqueKernelHandle ours;
};

// A pipe whose `inherited` end is the child's reading end (`childReads`) or writing end.
Pipe makePipe(bool childReads) {
    // TRUE makes both ends inheritable; the flag is taken back from our end below.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) {
        ADD_FAILURE() << "cannot make a pipe: error " << GetLastError();
    }
    // For standard input (`childReads` true) the child gets the reading end and we keep the
    // writing end; for the two outputs it is the other way round.
    Pipe pipe{UniqueKernelHandle(childReads ? read : write), UniqueKernelHandle(childReads ? write : read)};
    // If the child inherited our end of its standard input, closing ours would not give it an end
    // of input.
    SetHandleInformation(pipe.ours.get(), HANDLE_FLAG_INHERIT, 0);
    return pipe;
}
}  // namespace

// The order matters: start, close the child's ends, start the readers, feed the input and close
// it, wait for the process, then join the readers before the result is used.
RunResult runProgram(const std::wstring& commandLine, const RunOptions& options) {
    Pipe in = makePipe(true), out = makePipe(false), err = makePipe(false);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.inherited.get();
    startup.hStdOutput = out.inherited.get();
    startup.hStdError = err.inherited.get();
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, so it gets a modifiable copy.
    std::wstring line = commandLine;
    // The block holds wide characters, which is why CREATE_UNICODE_ENVIRONMENT is passed below.
    std::wstring block = environmentBlock(options.environment);
    RunResult result;
    const BOOL started = startProcess(
        options.applicationName.empty() ? nullptr : options.applicationName.c_str(), &line[0], TRUE,
        CREATE_UNICODE_ENVIRONMENT, &block[0],
        options.currentDirectory.empty() ? nullptr : options.currentDirectory.c_str(), &startup, &process);
    // Saved before the handles are closed, as those calls could change the last error.
    const DWORD startError = GetLastError();
    // Only the child may hold these ends now, or the readers below would never see the pipes close.
    in.inherited.reset();
    out.inherited.reset();
    err.inherited.reset();
    if (!started) {
        ADD_FAILURE() << "cannot start " << toUtf8(commandLine) << ": error " << startError;
        // Keeps a program that never started from looking like one that ended with 0.
        result.exitCode = 0xFFFFFFFF;
        return result;
    }
    const UniqueKernelHandle processHandle(process.hProcess), threadHandle(process.hThread);
    result.processId = process.dwProcessId;
    // Both outputs are drained while the program runs; otherwise it could block on a full pipe and
    // never end. The threads write straight into `result`, so they must be joined before it is
    // read.
    std::thread outReader(readAll, out.ours.get(), std::ref(result.out));
    std::thread errReader(readAll, err.ours.get(), std::ref(result.err));
    DWORD written = 0;
    if (!options.standardInput.empty()) {
        WriteFile(in.ours.get(), options.standardInput.data(), DWORD(options.standardInput.size()), &written,
                  nullptr);
    }
    // Closing our end gives the child end of input, also when there was nothing to send.
    in.ours.reset();
    if (WaitForSingleObject(processHandle.get(), options.timeoutMilliseconds) != WAIT_OBJECT_0) {
        result.timedOut = true;
        TerminateProcess(processHandle.get(), 0xDEAD);
        // TerminateProcess only starts the ending; waiting makes the exit code read next the final
        // one.
        WaitForSingleObject(processHandle.get(), INFINITE);
    }
    GetExitCodeProcess(processHandle.get(), &result.exitCode);
    // The pipes close when every holder has ended: the program and whatever it started with them.
    outReader.join();
    errReader.join();
    recognizeWineLaunchFailure(result.exitCode, result.err,
                               parentOf(programOf(commandLine, options)) + L"\\unpacked");
    return result;
}

std::wstring testProgramDirectory() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return parentOf(path);
}

std::wstring fixtureLauncher(const std::wstring& name) {
    return testProgramDirectory() + L"\\fixtures\\" + name + L".exe";
}

// Must be called while a test is running, since the test info is used without a check.
// "S/Suite.Case/0" becomes "S_Suite.Case_0".
std::wstring currentTestName() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return fromUtf8(name);
}

std::wstring freshTestDirectory() {
    const std::wstring work = testProgramDirectory() + L"\\work";
    // The result is ignored because `work` usually exists already; if it can't be made, creating
    // the directory below it fails and is reported.
    CreateDirectoryW(work.c_str(), nullptr);
    const std::wstring directory = work + L"\\" + currentTestName();
    // Clears what an earlier run of the same test left. If something can't be removed, the
    // creation below fails the test.
    removeTree(directory);
    if (!CreateDirectoryW(directory.c_str(), nullptr)) ADD_FAILURE() << "cannot create " << toUtf8(directory);
    return directory;
}

std::wstring placeLauncher(const std::wstring& name, const std::wstring& directory,
                           const std::wstring& fileName) {
    const std::wstring path = directory + L"\\" + fileName;
    copyFileOrFail(fixtureLauncher(name), path);
    return path;
}

// Only computes `unpacked` and `reportFile`; a test may change them before runLauncher, which
// reads them from `run`.
LauncherRun placeFixture(const std::wstring& name, const std::wstring& directory,
                         const std::wstring& fileName) {
    LauncherRun run;
    run.directory = directory.empty() ? freshTestDirectory() : directory;
    run.launcher = placeLauncher(name, run.directory, fileName);
    run.unpacked = run.directory + L"\\unpacked";
    run.reportFile = run.directory + L"\\report.txt";
    return run;
}

const RunResult& runLauncher(LauncherRun& run, RunOptions options, const std::wstring& commandLine) {
    // `options` is a copy, so the caller's environment is untouched; a value the caller gave for
    // this name is replaced.
    options.environment[L"TEST_CHILD_REPORT"] = run.reportFile;
    // A report left by an earlier run must not pass for this run's.
    DeleteFileW(run.reportFile.c_str());
    const std::wstring line = commandLine.empty() ? quoteArgument(run.launcher) : commandLine;
    run.result = runProgram(line, options);
    // runProgram knows only the default template's directory; a launcher that unpacks elsewhere has
    // Wine's failure to start its child recognised where it unpacks.
    if (!run.unpacked.empty() && run.unpacked != parentOf(programOf(line, options)) + L"\\unpacked")
        recognizeWineLaunchFailure(run.result.exitCode, run.result.err, run.unpacked);
    // With the old report deleted, a child that never reported leaves an empty map here.
    run.report = readChildReport(run.reportFile);
    return run.result;
}

LauncherRun runFixture(const std::wstring& name, const RunOptions& options) {
    LauncherRun run = placeFixture(name);
    runLauncher(run, options);
    return run;
}

void copyFileOrFail(const std::wstring& from, const std::wstring& to) {
    // FALSE lets the copy replace an existing file.
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) {
        ADD_FAILURE() << "cannot copy " << toUtf8(from) << " to " << toUtf8(to) << ": error "
                      << GetLastError();
    }
}

std::string readFileBytes(const std::wstring& path) {
    // Sharing everything allows reading a file that another process still has open for writing or
    // deletion.
    const UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    // A file that can't be opened and an empty one look the same to the caller.
    if (!file) return {};
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    return bytes;
}

void writeFileBytes(const std::wstring& path, const std::string& bytes) {
    // CREATE_ALWAYS empties an existing file, so empty `bytes` leave a file of length 0.
    const UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) {
        ADD_FAILURE() << "cannot write " << toUtf8(path) << ": error " << GetLastError();
        return;
    }
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(file.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

bool fileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool directoryExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled
    // out or a missing path would pass as a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The file time as one number, in 100-nanosecond units, so that times can be compared; 0 when the
// path can't be read.
uint64_t lastWriteTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    // Widened before the shift, as a 32-bit value can't be shifted by 32. High 1 and low 2 give
    // 4294967298.
    return uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
}

void setLastWriteTime(const std::wstring& path, uint64_t time) {
    const UniqueFile file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file) << "cannot open " << toUtf8(path) << ": error " << GetLastError();
    const FILETIME written = {static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &written)) << toUtf8(path);
}

void moveWriteTimeBack(const std::wstring& path) {
    constexpr uint64_t kDay = 864000000000u;  // 100-ns ticks
    setLastWriteTime(path, lastWriteTime(path) - kDay);
}

bool waitUntil(const std::function<bool()>& done, DWORD milliseconds) {
    for (DWORD waited = 0; !done(); waited += 20) {
        if (waited >= milliseconds) return false;
        Sleep(20);
    }
    return true;
}

// Empties the directory depth first, then removes it, since RemoveDirectoryW takes only empty
// ones. Errors aren't reported, and a missing path is simply left.
void removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    UniqueSearch search(FindFirstFileW((path + L"\\*").c_str(), &found));
    if (search) {
        do {
            const std::wstring name = found.cFileName;
            // Following these two would recurse into the same directory or its parent.
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            // A read-only file can't be deleted, so its attributes are reset first. The directory
            // test below uses those the search had already returned.
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(child);
            } else {
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(search.get(), &found));
        search.reset();  // an open search keeps the directory from being removed
    }
    RemoveDirectoryW(path.c_str());
}

// Carries the path relative to `root` down the recursion: b.txt found with `relative` "a" is added
// as a\b.txt. Directories are entered but not listed themselves.
static void listInto(const std::wstring& root, const std::wstring& relative,
                     std::vector<std::wstring>& files) {
    WIN32_FIND_DATAW found;
    const std::wstring base = relative.empty() ? root : root + L"\\" + relative;
    const UniqueSearch search(FindFirstFileW((base + L"\\*").c_str(), &found));
    if (!search) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring child = relative.empty() ? name : relative + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            listInto(root, child, files);
        } else {
            files.push_back(child);
        }
    } while (FindNextFileW(search.get(), &found));
}

std::vector<std::wstring> listFiles(const std::wstring& directory) {
    std::vector<std::wstring> files;
    listInto(directory, L"", files);
    // The search order depends on the file system; sorting gives tests a fixed order to compare
    // with.
    std::sort(files.begin(), files.end());
    return files;
}

std::map<std::wstring, std::string> snapshot(const std::wstring& directory) {
    std::map<std::wstring, std::string> files;
    for (const std::wstring& file : listFiles(directory))
        files[file] = readFileBytes(directory + L"\\" + file);
    return files;
}

std::string toUtf8(const std::wstring& text) {
    // The conversion call fails on a length of 0, so empty text is answered here.
    if (text.empty()) return {};
    // The first call only measures, the second fills. With the length given explicitly, no
    // terminating NUL is counted and embedded ones are kept.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

std::wstring fromUtf8(const std::string& text) {
    if (text.empty()) return {};
    // Measured first, because the counts differ: the two bytes of "é" become one wide character.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &out[0], size);
    return out;
}

std::map<std::wstring, std::wstring> readChildReport(const std::wstring& path) {
    std::map<std::wstring, std::wstring> report;
    const std::string bytes = readFileBytes(path);
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        // The last line may lack its line feed.
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(start, end - start);
        // The first "=" splits the line, so "a=b=c" gives key "a" and value "b=c". Lines without
        // one are skipped, and a repeated key keeps its last value. Unescaping comes after the
        // split, so an escaped line feed stays inside its value.
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            report[fromUtf8(line.substr(0, equals))] = fromUtf8(unescape(line.substr(equals + 1)));
        start = end + 1;
    }
    return report;
}

SddlSecurity::SddlSecurity(const std::wstring& sddl) {
    if (sddl.empty()) return;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                              nullptr)) {
        ADD_FAILURE() << "not a security descriptor: " << toUtf8(sddl);
        descriptor_ = nullptr;
    }
    attributes_ = {sizeof attributes_, descriptor_, FALSE};
}

SddlSecurity::~SddlSecurity() {
    LocalFree(descriptor_);
}
