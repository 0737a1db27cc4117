#include "packer/interrupt.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <cstring>

#ifdef _WIN32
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
#else
namespace {
// A copy the handler can read without calling anything that isn't async-signal-safe.
char partialPath[4096];
volatile sig_atomic_t havePartial = 0;
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int signal) {
    if (havePartial) unlink(partialPath);
    // Ended by the signal itself, so that a shell or make sees what happened.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    return set;
}
}  // namespace

static_assert(sizeof(sigset_t) <= 128, "DeferredInterrupts keeps the signal mask");

DeferredInterrupts::DeferredInterrupts() {
    const sigset_t set = interruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(saved_));
}

DeferredInterrupts::~DeferredInterrupts() {
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

void handleInterrupts() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    action.sa_mask = interruptSignals();
    for (int s : kSignals) sigaction(s, &action, nullptr);
}

void watchPartialOutput(const std::filesystem::path* partial, FILE*) {
    // The handler must never see a half-copied path.
    const DeferredInterrupts deferred;
    havePartial = 0;
    if (partial == nullptr) return;
    const std::string& text = partial->native();
    if (text.size() >= sizeof partialPath) return;
    memcpy(partialPath, text.c_str(), text.size() + 1);
    havePartial = 1;
}

void stopIfInterrupted() {}
#endif
