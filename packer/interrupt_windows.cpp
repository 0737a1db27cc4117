// Interrupting the command on Windows: a console control event, which the system delivers on a thread
// of its own.
#include <windows.h>

#include "packer/interrupt.h"

namespace {
// What the handler thread and the main thread share. A critical section, since the main thread takes
// it again inside DeferredInterrupts.
struct SharedState {
    CRITICAL_SECTION lock;
    SharedState() { InitializeCriticalSection(&lock); }
};
SharedState& shared() {
    static SharedState state;
    return state;
}
const std::filesystem::path* partialPath = nullptr;
FILE* partialFile = nullptr;
bool interrupted = false;

[[noreturn]] void endInterrupted() {
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

// Runs on a thread the system starts for the event. With no partial output it ends the process at
// once; otherwise it leaves the cleanup to the main thread and waits for it to end the process (for a
// closed console the system grants a few seconds).
BOOL WINAPI onConsoleEvent(DWORD) {
    EnterCriticalSection(&shared().lock);
    interrupted = true;
    const bool pending = partialPath != nullptr;
    LeaveCriticalSection(&shared().lock);
    if (!pending) endInterrupted();
    Sleep(INFINITE);
    return TRUE;
}
}  // namespace

DeferredInterrupts::DeferredInterrupts() : saved_() {
    EnterCriticalSection(&shared().lock);
}

DeferredInterrupts::~DeferredInterrupts() {
    LeaveCriticalSection(&shared().lock);
}

void handleInterrupts() {
    shared();
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void watchPartialOutput(const std::filesystem::path* partial, FILE* file) {
    EnterCriticalSection(&shared().lock);
    partialPath = partial;
    partialFile = file;
    LeaveCriticalSection(&shared().lock);
}

void stopIfInterrupted() {
    EnterCriticalSection(&shared().lock);
    if (!interrupted) {
        LeaveCriticalSection(&shared().lock);
        return;
    }
    if (partialFile != nullptr) fclose(partialFile);
    if (partialPath != nullptr) DeleteFileW(partialPath->c_str());
    endInterrupted();
}
