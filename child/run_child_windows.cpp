#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdlib>

#include "base/environment.h"
#include "base/failure.h"
#include "base/launcher_state.h"
#include "base/system_library.h"
#include "base/wide_text.h"
#include "child/command_line.h"
#include "child/run_child.h"

constexpr DWORD kChildGraceMilliseconds = 5000;

// The console control handler runs on a thread the system creates for the event, while the main thread
// waits for the child. The handler holds childLock for as long as it uses childProcess (its grace wait
// and TerminateProcess); the main thread takes the same lock to publish the handle and again to retire
// and close it. So the handler sees either no child or a handle that stays open until it lets go. The
// main thread retires the handle only after its own wait has returned, that is after the child ended;
// by then the handler's wait has returned as well, so the main thread is held up at most for the
// handler's TerminateProcess call, and the five-second grace is untouched.
static SRWLOCK childLock = SRWLOCK_INIT;
static HANDLE childProcess;

static wchar_t launcherPathBuffer[kLauncherPathCapacity];
static wchar_t modulePath[kPathCapacity];

// A module path cut by the system would start the child with a wrong first argument and point
// TARVOS_ONEFILE_DIRECTORY elsewhere: refuse to launch instead, with the system's reason.
static void readModulePath(wchar_t* buffer, size_t capacity) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(capacity));
    if (length == 0) capacityOverflow();
    if (length >= capacity) reportSystemFailure(kMessageLaunchChild, ERROR_INSUFFICIENT_BUFFER);
}

// The launcher's module path, read once into a buffer of kLauncherPathCapacity units.
static const wchar_t* launcherPath() {
    if (launcherPathBuffer[0] == 0) readModulePath(launcherPathBuffer, kLauncherPathCapacity);
    return launcherPathBuffer;
}

// Fills childCommandLine: the launcher's own arguments with its module path as the first.
static void buildChildCommandLine() {
    // shell32 at run time, from the system directory (base/system_library.h); without it the command
    // line can't be split, as when the call fails.
    decltype(&CommandLineToArgvW) splitCommandLine = nullptr;
    if (!bindSystemExport(splitCommandLine, L"shell32.dll", "CommandLineToArgvW"))
        reportSystemFailure(kMessageLaunchChild, GetLastError());
    int count = 0;
    wchar_t** arguments = splitCommandLine(GetCommandLineW(), &count);
    if (arguments == nullptr) reportSystemFailure(kMessageLaunchChild, GetLastError());
    if (modulePath[0] == 0) readModulePath(modulePath, kPathCapacity);
    arguments[0] = modulePath;
    joinArguments(childCommandLine, kCommandLineCapacity, arguments, static_cast<size_t>(count));
    LocalFree(arguments);
}

static void setChildEnvironment() {
    wchar_t directory[kLauncherPathCapacity];
    copyText(directory, kLauncherPathCapacity, launcherPath());
    cutAtLastBackslash(directory);
    setEnvironment(kLauncherDirectoryVariable, directory);
    // The program name as typed, split by the runtime's rules.
    const wchar_t* typed = __wargv != nullptr && __wargv[0] != nullptr ? __wargv[0] : L"";
    setEnvironment(kOriginalArgv0Variable, typed);
}

static HANDLE startProcess() {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(programPath, childCommandLine, nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr,
                        nullptr, &startup, &process)) {
        reportSystemFailure(kMessageLaunchChild, GetLastError());
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

void startChild() {
    setChildEnvironment();
    buildChildCommandLine();
    const HANDLE child = startProcess();
    AcquireSRWLockExclusive(&childLock);
    childProcess = child;
    ReleaseSRWLockExclusive(&childLock);
}

unsigned long waitForChild() {
    // Only the thread that started the child changes childProcess: it reads it without the lock.
    const HANDLE child = childProcess;
    WaitForSingleObject(child, INFINITE);
    DWORD exitCode = 0;
    const unsigned long status = GetExitCodeProcess(child, &exitCode) ? exitCode : 1;

    AcquireSRWLockExclusive(&childLock);
    childProcess = nullptr;
    CloseHandle(child);
    ReleaseSRWLockExclusive(&childLock);
    return status;
}

BOOL WINAPI consoleControlHandler(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            AcquireSRWLockExclusive(&childLock);
            if (childProcess != nullptr &&
                WaitForSingleObject(childProcess, kChildGraceMilliseconds) != WAIT_OBJECT_0) {
                TerminateProcess(childProcess, 0);
            }
            ReleaseSRWLockExclusive(&childLock);
            break;
        default:
            break;
    }
    return FALSE;
}
