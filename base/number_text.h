#pragma once
// Integers as text, the bytes printf's "%lld", "%llu" and "%llx" write (lower-case hexadecimal), with
// printf's zero-padded field width: `width` is the least length, the sign included ("%06ld" is width 6).
// The launcher's few numbers go through these instead of the C runtime's formatted output, whose
// standard-conforming implementation (floating point and all) would be most of the launcher's own code.
// A buffer of `capacity` units holds the text and its terminator; a text that would not fit ends the
// process through capacityOverflow() before anything is written. Platform-free.
// @return the text's length.

#include <cstddef>
#include <cstdint>

size_t formatDecimal(char* buffer, size_t capacity, int64_t value, size_t width = 0);
size_t formatDecimal(wchar_t* buffer, size_t capacity, int64_t value, size_t width = 0);
size_t formatUnsigned(char* buffer, size_t capacity, uint64_t value, size_t width = 0);
size_t formatUnsigned(wchar_t* buffer, size_t capacity, uint64_t value, size_t width = 0);
size_t formatHex(char* buffer, size_t capacity, uint64_t value, size_t width = 0);
size_t formatHex(wchar_t* buffer, size_t capacity, uint64_t value, size_t width = 0);
