#pragma once
// The way back from a failure operation to the fuzz entry. In the launcher every failure ends the
// process; under the fuzzer a failure is an ordinary outcome of one input, so the fuzz-only failure
// operations (fuzz_failure.cpp) record what happened and jump back to the point that the fuzz entry
// armed, and the fuzzer goes on with the next input.

#include <csetjmp>

enum class FuzzFailure {
    none,
    reportFailure,
    reportSystemFailure,
    failOpenForWriting,
    failTemplateExpansion,
    capacityOverflow,
    budgetSpent,  // the harness's own: a data sink can't stop the reader, so it jumps out too
};

struct FuzzEscape {
    std::jmp_buf point;
    bool armed;
    FuzzFailure failure;
    const char* message;  // reportFailure's and reportSystemFailure's message, else nullptr
};

extern FuzzEscape fuzzEscape;

// Records the failure and jumps to fuzzEscape.point; aborts when no fuzz entry armed it, since a
// failure outside a run means the harness itself is broken.
[[noreturn]] void escapeToFuzzEntry(FuzzFailure failure, const char* message);
