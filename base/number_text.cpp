/*
 * Turns integers into narrow or wide text. The public functions differ in unit, base and sign
 * handling, and all end in writeNumber. It collects the digits in a local array, lowest first,
 * settles the final length, and only then fills the caller's buffer from the front.
 */
#include "base/number_text.h"

#include "base/failure.h"

// UINT64_MAX has 20 decimal digits, 16 hexadecimal ones.
constexpr size_t kMostDigits = 20;

template <typename Unit>
static size_t writeNumber(Unit* buffer, size_t capacity, bool negative, uint64_t magnitude, unsigned base,
                          size_t width) {
    char digits[kMostDigits];
    size_t count = 0;
    // Runs at least once, so that zero still yields the digit 0.
    do {
        digits[count++] = "0123456789abcdef"[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    const size_t natural = count + (negative ? 1 : 0);
    // For -42 with width 6, natural is 3 and length 6, which gives "-00042": the zeros go between
    // sign and digits.
    const size_t length = natural < width ? width : natural;
    // Equality fails too, because the terminator needs a unit of its own.
    if (length >= capacity) capacityOverflow();
    size_t at = 0;
    if (negative) buffer[at++] = Unit('-');
    while (at + count < length) buffer[at++] = Unit('0');
    while (count > 0) buffer[at++] = Unit(digits[--count]);
    buffer[at] = 0;
    return at;
}

// The magnitude in unsigned arithmetic, where INT64_MIN has one.
static uint64_t magnitudeOf(int64_t value) {
    // For -5 the cast gives 2^64 - 5, and subtracting that from 0 wraps to 5.
    return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

size_t formatDecimal(char* buffer, size_t capacity, int64_t value, size_t width) {
    return writeNumber(buffer, capacity, value < 0, magnitudeOf(value), 10, width);
}

size_t formatDecimal(wchar_t* buffer, size_t capacity, int64_t value, size_t width) {
    return writeNumber(buffer, capacity, value < 0, magnitudeOf(value), 10, width);
}

size_t formatUnsigned(char* buffer, size_t capacity, uint64_t value, size_t width) {
    return writeNumber(buffer, capacity, false, value, 10, width);
}

size_t formatUnsigned(wchar_t* buffer, size_t capacity, uint64_t value, size_t width) {
    return writeNumber(buffer, capacity, false, value, 10, width);
}

size_t formatHex(char* buffer, size_t capacity, uint64_t value, size_t width) {
    return writeNumber(buffer, capacity, false, value, 16, width);
}

size_t formatHex(wchar_t* buffer, size_t capacity, uint64_t value, size_t width) {
    return writeNumber(buffer, capacity, false, value, 16, width);
}
