#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/failure.h"

// Shown when the system has no English text for a code (an unknown code, or a system without the
// en-US message resources): the code itself is still printed.
static const char kNoSystemText[] = "no description available";

void describeSystemError(const char* message, unsigned long code) {
    char* text = nullptr;
    // Always US English, so that messages read the same on every system; there is deliberately no
    // second request in the user's language.
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;
    const DWORD length = FormatMessageA(flags, nullptr, code, 0x409, reinterpret_cast<char*>(&text), 0, nullptr);
    const char* shown = kNoSystemText;
    if (length != 0 && text != nullptr) {
        size_t end = strlen(text);
        while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
        text[end] = 0;
        shown = text;
    }
    // The text's storage is not released: the process ends right after.
    fprintf(stderr, "%s ([Error %ld] %s)\n", message, static_cast<long>(static_cast<int>(code)), shown);
}

void reportSystemFailure(const char* message, unsigned long code) {
    describeSystemError(message, code);
    exit(kFailureExitStatus);
}
