#include "base/wide_text.h"

#include <cstring>

#include "base/failure.h"

size_t textLength(const wchar_t* text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

size_t appendUnits(wchar_t* buffer, size_t capacity, size_t length, const wchar_t* source, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The + 1 keeps a unit for the terminator: with capacity 4, a unit at length 2 is written
        // and one at length 3 is refused.
        if (length + 1 >= capacity) capacityOverflow();
        buffer[length++] = source[i];
    }
    // With count 0 the loop has checked nothing, so this guards the terminator's own place.
    if (length >= capacity) capacityOverflow();
    buffer[length] = 0;
    return length;
}

size_t copyText(wchar_t* buffer, size_t capacity, const wchar_t* source) {
    return appendUnits(buffer, capacity, 0, source, textLength(source));
}

size_t appendText(wchar_t* buffer, size_t capacity, const wchar_t* source) {
    return appendUnits(buffer, capacity, textLength(buffer), source, textLength(source));
}

size_t appendNarrow(wchar_t* buffer, size_t capacity, const char* source) {
    size_t length = textLength(buffer);
    for (; *source != 0; ++source) {
        // Through unsigned char, because a signed char holding 0xE9 would otherwise widen to a
        // negative value and not to 0x00E9.
        const wchar_t unit = static_cast<unsigned char>(*source);
        length = appendUnits(buffer, capacity, length, &unit, 1);
    }
    return length;
}

bool sameText(const wchar_t* a, const wchar_t* b) {
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

bool appendIfRoom(wchar_t* buffer, size_t capacity, size_t& length, const wchar_t* source, size_t count) {
    // Comparing with capacity - length can't wrap for a huge count, and the first test keeps that
    // subtraction from going below zero.
    if (length >= capacity || count >= capacity - length) return false;
    memcpy(buffer + length, source, count * sizeof *source);
    length += count;
    buffer[length] = 0;
    return true;
}

bool joinPathIfRoom(wchar_t* buffer, size_t capacity, const wchar_t* directory, const wchar_t* name) {
    size_t length = 0;
    return appendIfRoom(buffer, capacity, length, directory, textLength(directory)) &&
           appendIfRoom(buffer, capacity, length, L"\\", 1) &&
           appendIfRoom(buffer, capacity, length, name, textLength(name));
}

// Doesn't stop at a terminator: both texts must have `count` readable units.
bool sameUnitsIgnoringAsciiCase(const wchar_t* a, const wchar_t* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

void cutAtLastBackslash(wchar_t* text) {
    wchar_t* last = nullptr;
    for (wchar_t* c = text; *c != 0; ++c) {
        if (*c == L'\\') last = c;
    }
    if (last != nullptr) *last = 0;
}

uint64_t textHash(const wchar_t* text) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (; *text != 0; ++text) {
        hash ^= static_cast<uint16_t>(*text);
        hash *= 0x100000001b3u;
    }
    return hash;
}

void trimTrailingBackslashes(wchar_t* text) {
    size_t length = textLength(text);
    while (length > 0 && text[length - 1] == L'\\') text[--length] = 0;
}
