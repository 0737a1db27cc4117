#pragma once
// Fixed-capacity wide text. A buffer of `capacity` units holds at most capacity - 1 characters and a
// terminator. Every function checks the room before each unit it writes; a unit that would not fit
// together with the terminator ends the process through capacityOverflow().
// Platform-free: wchar_t is 16 bits on Windows and 32 bits elsewhere; only UTF-16 unit values are stored.

#include <cstddef>
#include <cstdint>

// @return the number of units before the terminator.
size_t textLength(const wchar_t* text);

// Replaces the buffer's text by `source`. @return the new length.
size_t copyText(wchar_t* buffer, size_t capacity, const wchar_t* source);

// Appends `source` to the text already in the buffer. @return the new length.
size_t appendText(wchar_t* buffer, size_t capacity, const wchar_t* source);

// Appends `count` units of `source` at `length` (the current length). @return the new length.
size_t appendUnits(wchar_t* buffer, size_t capacity, size_t length, const wchar_t* source, size_t count);

// Appends 8-bit text, each byte becoming the unit of the same value. @return the new length.
size_t appendNarrow(wchar_t* buffer, size_t capacity, const char* source);

// True when the two texts hold the same units.
bool sameText(const wchar_t* a, const wchar_t* b);

// Appends `count` units of `source` at `length` when they fit with the terminator, and moves `length`.
// @return false, the buffer unchanged, when they don't: for code that must not end the process.
bool appendIfRoom(wchar_t* buffer, size_t capacity, size_t& length, const wchar_t* source, size_t count);

// `directory`, a backslash and `name`, as the whole text of `buffer`. @return false when they don't fit
// with the terminator: for code that must not end the process.
bool joinPathIfRoom(wchar_t* buffer, size_t capacity, const wchar_t* directory, const wchar_t* name);

// Lower-cases one unit when it is an ASCII capital letter; every other unit is returned unchanged.
inline wchar_t asciiLower(wchar_t unit) {
    return unit >= L'A' && unit <= L'Z' ? wchar_t(unit + 32) : unit;
}

// True when the first `count` units of the two texts are the same but for the case of ASCII letters.
bool sameUnitsIgnoringAsciiCase(const wchar_t* a, const wchar_t* b, size_t count);

// Cuts the text at its last "\" (the "\" itself removed); a text without one stays whole.
void cutAtLastBackslash(wchar_t* text);

// FNV-1a (64 bits) over the text's UTF-16 units: the same value on every run and every system.
uint64_t textHash(const wchar_t* text);

// Removes every "\" at the end of the text.
void trimTrailingBackslashes(wchar_t* text);
