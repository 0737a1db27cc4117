#include "child/command_line.h"

#include "base/wide_text.h"

static bool needsQuotes(const wchar_t* argument) {
    for (const wchar_t* c = argument; *c != 0; ++c) {
        if (*c == L' ' || *c == L'\t' || *c == L'\n' || *c == L'\v' || *c == L'"') return true;
    }
    return false;
}

static size_t appendBackslashes(wchar_t* commandLine, size_t capacity, size_t length, size_t count) {
    for (size_t i = 0; i < count; ++i) length = appendUnits(commandLine, capacity, length, L"\\", 1);
    return length;
}

// Inside quotes, backslashes are literal except in a run that ends at a double quote or at the closing
// quote: there every backslash is doubled, and a double quote of the argument gets one more.
size_t appendArgument(wchar_t* commandLine, size_t capacity, size_t length, const wchar_t* argument) {
    if (!needsQuotes(argument))
        return appendUnits(commandLine, capacity, length, argument, textLength(argument));
    length = appendUnits(commandLine, capacity, length, L"\"", 1);
    for (const wchar_t* c = argument;; ++c) {
        size_t backslashes = 0;
        for (; *c == L'\\'; ++c) ++backslashes;
        if (*c == 0) {
            length = appendBackslashes(commandLine, capacity, length, 2 * backslashes);
            break;
        }
        const bool quote = *c == L'"';
        length = appendBackslashes(commandLine, capacity, length, quote ? 2 * backslashes + 1 : backslashes);
        length = appendUnits(commandLine, capacity, length, c, 1);
    }
    return appendUnits(commandLine, capacity, length, L"\"", 1);
}

size_t joinArguments(wchar_t* commandLine, size_t capacity, const wchar_t* const* arguments, size_t count) {
    size_t length = appendUnits(commandLine, capacity, 0, L"", 0);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) length = appendUnits(commandLine, capacity, length, L" ", 1);
        length = appendArgument(commandLine, capacity, length, arguments[i]);
    }
    return length;
}
