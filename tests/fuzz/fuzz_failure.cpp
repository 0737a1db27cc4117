// Fuzz-only definitions of the failure operations of base/failure.h, linked instead of
// base/failure.cpp. They print nothing (a fuzzer runs millions of failing inputs) and return to
// the fuzz entry instead of ending the process; the message texts are the launcher's own
// (failure_messages.cpp), so that the harness can tell which failure the reader raised.

#include <cstdio>
#include <cstdlib>

#include "base/failure.h"
#include "tests/fuzz/fuzz_escape.h"

FuzzEscape fuzzEscape;

void escapeToFuzzEntry(FuzzFailure failure, const char* message) {
    if (!fuzzEscape.armed) {
        fprintf(stderr, "fuzz: failure operation called outside a run\n");
        abort();
    }
    fuzzEscape.armed = false;
    fuzzEscape.failure = failure;
    fuzzEscape.message = message;
    std::longjmp(fuzzEscape.point, 1);
}

void prepareStandardStreams() {}

void reportFailure(const char* message) {
    escapeToFuzzEntry(FuzzFailure::reportFailure, message);
}

void reportSystemFailure(const char* message, unsigned long) {
    escapeToFuzzEntry(FuzzFailure::reportSystemFailure, message);
}

void describeSystemError(const char*, unsigned long) {}

void failOpenForWriting() {
    escapeToFuzzEntry(FuzzFailure::failOpenForWriting, nullptr);
}

void failTemplateExpansion(const wchar_t*) {
    escapeToFuzzEntry(FuzzFailure::failTemplateExpansion, nullptr);
}

void capacityOverflow() {
    escapeToFuzzEntry(FuzzFailure::capacityOverflow, nullptr);
}
