#include "base/failure.h"

#include <cstdio>
#include <cstdlib>

void prepareStandardStreams() {
    setvbuf(stderr, nullptr, _IONBF, 0);
}

void reportFailure(const char* message) {
    puts(message);
    exit(kFailureExitStatus);
}

void capacityOverflow() {
    abort();
}
