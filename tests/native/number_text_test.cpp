// Integers as text: each row is checked against its literal and against what the C library's printf
// writes for the same conversion, in narrow and wide buffers alike, since the launcher's environment
// values and object names must stay the bytes printf gave them.
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "tests/common/case_name.h"
#include "tests/native/guarded_buffer.h"

namespace {
// Formats each row's number with the project's own functions and compares the text and the
// returned length with what the row expects. Form selects the conversion twice, in formatCase for
// the functions under test and in printfText for snprintf, so a new form needs a case in both.
// Each row runs through two tests: one with ample room, the other with a buffer that just fits and
// one that is a unit too small.
enum class Form { kDecimal, kUnsigned, kHex };

struct NumberCase {
    const char* name;
    Form form;
    int64_t value;  // the bits of a uint64_t for kUnsigned and kHex
    // The least length, reached with zeros and counting the sign: -42 at width 5 becomes "-0042".
    // A longer number is not cut.
    size_t width;
    const char* text;
};

std::ostream& operator<<(std::ostream& out, const NumberCase& c) {
    return out << c.name;
}

const NumberCase kNumberCases[] = {
    {"Zero", Form::kDecimal, 0, 0, "0"},
    {"Positive", Form::kDecimal, 4812, 0, "4812"},
    {"Negative", Form::kDecimal, -5, 0, "-5"},
    {"Int64Max", Form::kDecimal, INT64_MAX, 0, "9223372036854775807"},
    {"Int64Min", Form::kDecimal, INT64_MIN, 0, "-9223372036854775808"},
    {"HResultAsSigned", Form::kDecimal, int32_t(0x80070005), 0, "-2147024891"},
    {"PaddedMicroseconds", Form::kDecimal, 4207, 6, "004207"},
    {"PaddedZero", Form::kDecimal, 0, 6, "000000"},
    {"WidthCountsTheSign", Form::kDecimal, -42, 5, "-0042"},
    {"WidthBelowLength", Form::kDecimal, 1234567, 6, "1234567"},
    {"UnsignedMax", Form::kUnsigned, int64_t(UINT64_MAX), 0, "18446744073709551615"},
    {"UnsignedPadded", Form::kUnsigned, 7, 3, "007"},
    {"HexZero", Form::kHex, 0, 0, "0"},
    {"HexLowerCase", Form::kHex, 0xC0FFEE, 0, "c0ffee"},
    {"HexPaddedHash", Form::kHex, 0x00ab12cd, 16, "0000000000ab12cd"},
    {"HexMax", Form::kHex, int64_t(UINT64_MAX), 16, "ffffffffffffffff"},
};

// The capacity counts units of the buffer's type, not bytes, and has to include room for the
// terminator.
template <typename Unit>
size_t formatCase(const NumberCase& c, Unit* buffer, size_t capacity) {
    const uint64_t bits = static_cast<uint64_t>(c.value);
    switch (c.form) {
        case Form::kDecimal:
            return formatDecimal(buffer, capacity, c.value, c.width);
        case Form::kUnsigned:
            return formatUnsigned(buffer, capacity, bits, c.width);
        case Form::kHex:
            return formatHex(buffer, capacity, bits, c.width);
    }
    return 0;
}

std::string printfText(const NumberCase& c) {
    char text[64];
    // The * in the format takes its width as an int, so passing the size_t itself would be
    // undefined behaviour.
    const int width = static_cast<int>(c.width);
    const uint64_t bits = static_cast<uint64_t>(c.value);
    switch (c.form) {
        case Form::kDecimal:
            snprintf(text, sizeof text, "%0*" PRId64, width, c.value);
            break;
        case Form::kUnsigned:
            snprintf(text, sizeof text, "%0*" PRIu64, width, bits);
            break;
        case Form::kHex:
            snprintf(text, sizeof text, "%0*" PRIx64, width, bits);
            break;
    }
    return text;
}

class NumberText : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberText, WritesWhatPrintfWrites) {
    const NumberCase& c = GetParam();
    const std::string expected = c.text;
    EXPECT_EQ(printfText(c), expected);
    char narrow[64];
    EXPECT_EQ(formatCase(c, narrow, sizeof narrow), expected.size());
    EXPECT_EQ(std::string(narrow), expected);
    wchar_t wide[64];
    // 64 is the number of wide units; sizeof would give bytes and claim more room than there is.
    EXPECT_EQ(formatCase(c, wide, 64), expected.size());
    EXPECT_EQ(std::wstring(wide), std::wstring(expected.begin(), expected.end()));
}

// "4812" needs 5 units with its terminator. At 5 it must fit without touching the canary; at 4 the
// digits fit but the terminator doesn't, and the call has to abort instead of cutting the text.
TEST_P(NumberText, FitsExactlyOrAbortsBeforeTheCanary) {
    const NumberCase& c = GetParam();
    const size_t length = std::string(c.text).size();
    GuardedBuffer exact(length + 1);
    EXPECT_EQ(formatCase(c, exact.data(), exact.capacity()), length);
    EXPECT_TRUE(exact.canaryIntact());
    GuardedBuffer short_by_one(length);
    EXPECT_OVERFLOW_ABORT(short_by_one, formatCase(c, short_by_one.data(), short_by_one.capacity()));
}

INSTANTIATE_TEST_SUITE_P(Values, NumberText, testing::ValuesIn(kNumberCases), CaseName());
}  // namespace
