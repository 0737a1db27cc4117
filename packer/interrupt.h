#pragma once
// Interrupting the command: Ctrl+C, Ctrl+Break or closing the console on Windows, SIGINT, SIGTERM or
// SIGHUP elsewhere. The run's partial output is removed, any existing output stays as it was, and the
// command ends with the status that says so: STATUS_CONTROL_C_EXIT on Windows, killed by the signal
// elsewhere (130, 143 and 129 to a shell).

#include <cstdio>
#include <filesystem>

// Installs the handlers; once, at the start.
void handleInterrupts();

// While one exists, an interruption waits: creating the partial output and making it known here are
// then one step, so that neither a file of this run is left behind nor another's removed.
class DeferredInterrupts {
  public:
    DeferredInterrupts();
    ~DeferredInterrupts();
    DeferredInterrupts(const DeferredInterrupts&) = delete;
    DeferredInterrupts& operator=(const DeferredInterrupts&) = delete;

  private:
    unsigned char saved_[128];  // what the platform needs to restore
};

// The partial output an interruption removes, and the stream it is open as (nullptr while not yet or no
// longer open); `partial` nullptr: none. The path must live until it is replaced.
void watchPartialOutput(const std::filesystem::path* partial, FILE* file);

// A place where the main thread may stop for an interruption. On Windows a file that is still open
// can't be deleted, and only the main thread may close its streams, so an interruption that comes while
// a partial output exists waits for the main thread to get here; elsewhere the signal handler does all.
void stopIfInterrupted();
