#include "launcher/main_sequence.h"

#include <windows.h>

#include <cstdio>

#include "base/environment.h"
#include "base/failure.h"
#include "base/launcher_state.h"
#include "base/wide_text.h"
#include "child/run_child.h"
#include "launcher/attached_container.h"
#include "launcher/extraction_directory.h"
#include "payload/extract_entry.h"
#include "payload/payload_stream.h"
#include "payload/unpack_lock.h"

// Per-run values are recomputed by every launcher, also one started by another launcher, and
// {PID} must name this process before the first expansion.
static void prepareEnvironment() {
    unsetEnvironment(kStartTimeVariable);
    unsetEnvironment(kMicrosecondVariable);
    unsetEnvironment(kRandomTextVariable);
    char narrow[kNumberTextCapacity];
    snprintf(narrow, sizeof narrow, "%ld", static_cast<long>(GetCurrentProcessId()));
    wchar_t wide[kNumberTextCapacity] = {};
    appendNarrow(wide, kNumberTextCapacity, narrow);
    setEnvironment(kParentVariable, wide);
}

static void unpackEntries() {
    const UnpackLock lock = lockExtractionDirectory();
    RecordHeader header;
    while (readEntryHeader(header)) extractEntry(header);
}

unsigned long launcherMain() {
    prepareStandardStreams();
    // Keeps DLLs in the current directory out of this process's search path.
    SetDllDirectoryW(L"");
    prepareEnvironment();
    resolveExtractionDirectory();
    payloadBlob = attachedContainer();
    if (!SetConsoleCtrlHandler(consoleControlHandler, TRUE)) reportFailure(kMessageRegisterHandler);
    if (!checkPayloadSignature()) reportFailure(kMessageMissingHeader);
    if (!openPayloadStream(payloadStream)) reportFailure(kMessageAllocateMemory);
    unpackEntries();
    closePayloadStream(payloadStream);
    return runChild();
}
