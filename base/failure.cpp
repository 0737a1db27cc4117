// The failure operations of the host's tools and the native tests, on the C runtime's streams. The
// launcher has its own, base/failure_windows.cpp, linked instead of this file.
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
