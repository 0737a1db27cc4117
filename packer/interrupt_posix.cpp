// Interrupting the command elsewhere than on Windows: SIGINT, SIGTERM and SIGHUP, handled in the signal
// handler itself.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "packer/interrupt.h"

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
