// Bounded wide text: every write checks the room first, a full buffer aborts without touching what
// lies behind it.
#include "base/wide_text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/launcher_state.h"
#include "tests/common/case_name.h"
#include "tests/native/guarded_buffer.h"

namespace {
// The function that runWrite calls. Only kCopy discards the text already in the buffer, which
// lengthAfter takes into account.
enum class Write { kCopy, kAppend, kAppendUnits, kAppendNarrow };

// One write into a buffer of `capacity` units, the terminating zero included. `existing` must be
// below `capacity`, because runWrite puts that text and its zero into the buffer without a check
// of its own.
struct BoundaryCase {
    const char* name;
    Write write;
    size_t capacity;
    size_t existing;  // units already in the buffer
    size_t added;     // units the write brings
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name instead
// of raw bytes.
std::ostream& operator<<(std::ostream& out, const BoundaryCase& c) {
    return out << c.name;
}

// The length the text would have after the write.
size_t lengthAfter(const BoundaryCase& c) {
    // With 4000 units present and 95 added, an append ends at 4095 units, a copy at 95.
    return c.write == Write::kCopy ? c.added : c.existing + c.added;
}

// Runs the write on a buffer that holds `existing` units of 'e'. @return the length it reports.
size_t runWrite(const BoundaryCase& c, GuardedBuffer& buffer) {
    const std::wstring existing(c.existing, L'e');
    std::copy(existing.begin(), existing.end(), buffer.data());
    // Ends the starting text, so that the appends that get no length can find where it stops.
    buffer.data()[c.existing] = 0;
    const std::wstring added(c.added, L'a');
    const std::string narrow(c.added, 'a');
    switch (c.write) {
        case Write::kCopy:
            return copyText(buffer.data(), c.capacity, added.c_str());
        case Write::kAppend:
            return appendText(buffer.data(), c.capacity, added.c_str());
        case Write::kAppendUnits:
            // The only write that is told the present length and the number of units instead of
            // finding them from terminating zeros.
            return appendUnits(buffer.data(), c.capacity, c.existing, added.data(), c.added);
        case Write::kAppendNarrow:
            return appendNarrow(buffer.data(), c.capacity, narrow.c_str());
    }
    return 0;
}

// Most limits are tried with one unit less, exactly and one more. The zero needs a place too: in
// 4096 units, 4000 + 95 still fits, while 4000 + 96 fills the buffer and must abort.
const BoundaryCase kBoundaryCases[] = {
    {"Copy4095IntoPath", Write::kCopy, kPathCapacity, 0, kPathCapacity - 1},
    {"Copy4096IntoPath", Write::kCopy, kPathCapacity, 0, kPathCapacity},
    {"Copy4097IntoPath", Write::kCopy, kPathCapacity, 0, kPathCapacity + 1},
    // A copy replaces the text: what was there before doesn't count against the room.
    {"CopyReplacesFullText", Write::kCopy, kPathCapacity, kPathCapacity - 1, kPathCapacity - 1},
    {"AppendToCapacityLessOne", Write::kAppend, kPathCapacity, 4000, 95},
    {"AppendToCapacity", Write::kAppend, kPathCapacity, 4000, 96},
    {"AppendToCapacityPlusOne", Write::kAppend, kPathCapacity, 4000, 97},
    {"AppendNothingToFullText", Write::kAppend, kPathCapacity, kPathCapacity - 1, 0},
    {"AppendOneToFullText", Write::kAppend, kPathCapacity, kPathCapacity - 1, 1},
    {"UnitsToCapacityLessOne", Write::kAppendUnits, kNameCapacity, 1000, 23},
    {"UnitsToCapacity", Write::kAppendUnits, kNameCapacity, 1000, 24},
    {"UnitsToCapacityPlusOne", Write::kAppendUnits, kNameCapacity, 1000, 25},
    {"NarrowToCapacityLessOne", Write::kAppendNarrow, kNumberTextCapacity, 100, 27},
    {"NarrowToCapacity", Write::kAppendNarrow, kNumberTextCapacity, 100, 28},
    {"NarrowToCapacityPlusOne", Write::kAppendNarrow, kNumberTextCapacity, 100, 29},
    {"EmptyIntoOneUnit", Write::kCopy, 1, 0, 0},
    {"OneIntoOneUnit", Write::kCopy, 1, 0, 1},
    {"LauncherPath4096", Write::kCopy, kLauncherPathCapacity, 0, kLauncherPathCapacity - 1},
    {"LauncherPath4097", Write::kCopy, kLauncherPathCapacity, 0, kLauncherPathCapacity},
};

class WideTextBoundary : public testing::TestWithParam<BoundaryCase> {};

TEST_P(WideTextBoundary, FitsExactlyOrAbortsBeforeTheCanary) {
    const BoundaryCase& c = GetParam();
    GuardedBuffer buffer(c.capacity);
    // The same rule for all four writes: the text may take at most `capacity` - 1 units, which
    // leaves one for the zero. A capacity of 1 therefore holds only the empty text.
    if (lengthAfter(c) <= c.capacity - 1) {
        const size_t expected = lengthAfter(c);
        // The reported length doesn't count the zero, so it is also the index where the zero must
        // stand.
        EXPECT_EQ(runWrite(c, buffer), expected);
        EXPECT_EQ(buffer.data()[expected], L'\0');
        EXPECT_EQ(buffer.text().size(), expected);
        EXPECT_TRUE(buffer.canaryIntact());
    } else {
        EXPECT_OVERFLOW_ABORT(buffer, runWrite(c, buffer));
    }
}

// Makes a separate test of each row in the table; without it the TEST_P body would have no cases
// to run.
INSTANTIATE_TEST_SUITE_P(Capacities, WideTextBoundary, testing::ValuesIn(kBoundaryCases), CaseName());

TEST(WideText, AppendKeepsTheTextBefore) {
    GuardedBuffer buffer(16);
    copyText(buffer.data(), buffer.capacity(), L"C:\\a");
    appendText(buffer.data(), buffer.capacity(), L"\\b");
    // 4 units, then 2, then 2 make 8. The byte 0xE9 is negative where char is signed, so widening
    // it with its sign would give another unit than the expected U+00E9.
    EXPECT_EQ(appendNarrow(buffer.data(), buffer.capacity(), "\\\xE9"), 8u);
    EXPECT_EQ(buffer.text(), L"C:\\a\\b\\\u00E9");  // a byte widens to the unit of the same value
}

// `cut` is the whole text expected after the call, not the part removed.
struct CutCase {
    const char* name;
    const wchar_t* text;
    const wchar_t* cut;
};

std::ostream& operator<<(std::ostream& out, const CutCase& c) {
    return out << c.name;
}

// Only the last backslash counts, and it goes too, so a file in the drive's root leaves "C:". Text
// without a backslash stays whole.
const CutCase kCutCases[] = {
    {"Directory", L"C:\\apps\\tool.exe", L"C:\\apps"},
    {"DriveRoot", L"C:\\tool.exe", L"C:"},
    {"NoBackslash", L"tool.exe", L"tool.exe"},
    {"TrailingBackslash", L"C:\\apps\\", L"C:\\apps"},
    {"OnlyBackslash", L"\\", L""},
    {"Empty", L"", L""},
};

class CutAtLastBackslash : public testing::TestWithParam<CutCase> {};

TEST_P(CutAtLastBackslash, RemovesTheLastBackslashAndWhatFollows) {
    // A writable copy, because the cut happens in place. For the empty case &text[0] is the
    // terminating zero, which may be read.
    std::wstring text = GetParam().text;
    cutAtLastBackslash(&text[0]);
    // Compared as a zero-terminated string: the cut doesn't change the std::wstring's own size, so
    // comparing the objects would still see the old length.
    EXPECT_STREQ(text.c_str(), GetParam().cut);
}

INSTANTIATE_TEST_SUITE_P(Paths, CutAtLastBackslash, testing::ValuesIn(kCutCases), CaseName());

TEST(WideText, AsciiLowerChangesOnlyCapitalLetters) {
    EXPECT_EQ(asciiLower(L'A'), L'a');
    EXPECT_EQ(asciiLower(L'Z'), L'z');
    // The neighbours of the capitals, and letters outside ASCII, stay as they are.
    for (wchar_t unit : {L'@', L'[', L'_', L'a', L'z', L'\u00C4', L'\u0130', L'\uFF21'}) {
        // The unit is printed as a number, since several of these characters may not be printable.
        EXPECT_EQ(asciiLower(unit), unit) << int(unit);
    }
}

// Case matters, and a text that is only the beginning of the other is different. Both orders are
// tried, so a comparison that stops at the end of either argument is noticed.
TEST(WideText, SameTextComparesEveryUnit) {
    EXPECT_TRUE(sameText(L"", L""));
    EXPECT_TRUE(sameText(L"C:\\Users\\a", L"C:\\Users\\a"));
    EXPECT_FALSE(sameText(L"C:\\Users\\a", L"C:\\users\\a"));
    EXPECT_FALSE(sameText(L"C:\\Users", L"C:\\Users\\a"));
    EXPECT_FALSE(sameText(L"C:\\Users\\a", L"C:\\Users"));
}
}  // namespace
