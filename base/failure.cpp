#include "base/failure.h"

#include <cstdio>
#include <cstdlib>

#include "base/failure_dialog.h"

void prepareStandardStreams() {
    setvbuf(stderr, nullptr, _IONBF, 0);
}

void reportFailure(const char* message) {
    puts(message);
    offerFailureText(FailureStream::kOutput, message, nullptr);
    exit(kFailureExitStatus);
}

void capacityOverflow() {
    abort();
}
