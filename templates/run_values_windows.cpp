/*
 * Produces the text of the process id, time, microsecond and random variables on Windows. The last
 * three share one path: a stored value is appended as it stands, otherwise a new one is built in a
 * local buffer, stored and appended. The environment is the only state they share, so whichever
 * expansion comes first settles the text. The process id differs: it comes from the parent
 * variable or, without one, from the current process, and is not stored here.
 */
#include <windows.h>

#include <cstdint>

#include "base/environment.h"
#include "base/failure.h"
#include "base/launcher_state.h"
#include "base/number_text.h"
#include "base/wide_text.h"
#include "templates/random_text.h"
#include "templates/run_values.h"

// Appends a stored value and returns true, or returns false when the variable has none.
static bool appendStoredValue(const char* variable, wchar_t* output, size_t roomLeft) {
    const wchar_t* stored = getEnvironmentCopy(variable);
    if (stored == nullptr) return false;
    copyText(output, roomLeft, stored);
    return true;
}

static void storeAndAppend(const char* variable, const wchar_t* value, wchar_t* output, size_t roomLeft) {
    // A value the environment refuses is still used here; a later expansion then computes a new one.
    setEnvironment(variable, value);
    copyText(output, roomLeft, value);
}

static int64_t readSystemTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Joins the two halves into one count of 100-nanosecond units. The high half is widened before
    // the shift, because shifting a 32-bit value by 32 is undefined.
    return static_cast<int64_t>(static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime);
}

void appendProcessIdValue(wchar_t* output, size_t roomLeft) {
    const wchar_t* parent = getEnvironmentCopy(kParentVariable);
    if (parent != nullptr) {
        // Only digits may reach a path from here: anything else means the variable was tampered with.
        for (const wchar_t* c = parent; *c != 0; ++c) {
            if (*c < L'0' || *c > L'9') capacityOverflow();
        }
        copyText(output, roomLeft, parent);
        return;
    }
    formatDecimal(output, roomLeft, static_cast<long>(GetCurrentProcessId()));
}

void appendStartTimeValue(wchar_t* output, size_t roomLeft) {
    if (appendStoredValue(kStartTimeVariable, output, roomLeft)) return;
    wchar_t text[kNumberTextCapacity];
    formatDecimal(text, kNumberTextCapacity, readSystemTime());
    storeAndAppend(kStartTimeVariable, text, output, roomLeft);
}

void appendMicrosecondValue(wchar_t* output, size_t roomLeft) {
    if (appendStoredValue(kMicrosecondVariable, output, roomLeft)) return;
    wchar_t text[kNumberTextCapacity];
    // Dividing by 10 turns the 100-nanosecond units into microseconds, and the remainder keeps the
    // part within the current second: 12345678 units are 1234567 microseconds, which leaves
    // 234567.
    formatDecimal(text, kNumberTextCapacity, readSystemTime() / 10 % 1000000, 6);
    storeAndAppend(kMicrosecondVariable, text, output, roomLeft);
}

void appendRandomValue(wchar_t* output, size_t roomLeft) {
    if (appendStoredValue(kRandomTextVariable, output, roomLeft)) return;
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    // The counter must be filled before this call, since its reading goes into the seed along with
    // its address.
    const uint32_t seed = deriveRandomSeed(GetCurrentProcessId(), reinterpret_cast<uintptr_t>(&counter),
                                           static_cast<uint64_t>(counter.QuadPart));
    wchar_t text[kRandomTextLength + 1];
    encodeRandomText(seed, text);
    storeAndAppend(kRandomTextVariable, text, output, roomLeft);
}
