// failure.cpp reports system errors through describeSystemError, whose text comes from FormatMessageA
// in the Windows build. Natively there is no system text to look up, so the tests link this stand-in,
// which keeps the line's format.
#include <cstdio>

#include "launcher/failure.h"

void describeSystemError(const char* message, unsigned long code) {
    fprintf(stderr, "%s ([Error %ld] %s)\n", message, static_cast<long>(code), "no system text natively");
}
