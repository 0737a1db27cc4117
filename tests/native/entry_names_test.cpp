// Entry names: a file's path below the application directory becomes a name that Windows reads as one
// file below the extraction directory, or the packer refuses it with a reason.
#include "packer/entry_names.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "tests/common/case_name.h"

namespace {
// One row of the name table. The strings are owned because many paths are put together at run
// time; `accepted` decides which of the last two fields the test reads, and the helpers below
// leave the other one empty.
struct NameCase {
    std::string name;
    std::string path;  // UTF-8, "/" between components
    bool accepted;
    std::u16string entry;  // when accepted
    std::string reason;    // a part of the refusal's reason
};

// GoogleTest prints a failing row through this. Only the row's name is printed, so a path with
// control characters or invalid UTF-8 stays out of the report.
std::ostream& operator<<(std::ostream& out, const NameCase& c) {
    return out << c.name;
}

// Builds a row whose path must become `entry`, the UTF-16 name with backslashes between
// components.
NameCase accepted(std::string name, std::string path, std::u16string entry) {
    return {std::move(name), std::move(path), true, std::move(entry), ""};
}

// Builds a row whose path must be refused. The reason is looked up as a substring, so a row needs
// only the part that tells its refusal from others; an empty reason would match any text and check
// nothing.
NameCase refused(std::string name, std::string path, std::string reason) {
    return {std::move(name), std::move(path), false, u"", std::move(reason)};
}

// `count` is a number of pieces, not of bytes or UTF-16 units: 109 times the four-byte emoji is
// 436 bytes but 218 units. A count of 0 gives an empty string.
std::string repeat(const std::string& piece, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// The rows of the table. Each length limit is tested on both sides: a component of 255 units
// passes and one of 256 fails; a whole name of 1023 units passes and one of 1024 fails.
std::vector<NameCase> nameCases() {
    const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
    // Four directories of 200 letters and the separators take 804 units (a component may have 255).
    const std::string dirs =
        repeat("d", 200) + "/" + repeat("e", 200) + "/" + repeat("f", 200) + "/" + repeat("h", 200) + "/";
    // The expected form of `dirs`, so the two must change together. Both take 4 * 200 letters + 4
    // separators = 804 units, which leaves 1023 - 804 = 219 for the last component: 219 letters
    // are accepted below and 220 refused.
    const std::u16string wideDirs = std::u16string(200, u'd') + u"\\" + std::u16string(200, u'e') + u"\\" +
                                    std::u16string(200, u'f') + u"\\" + std::u16string(200, u'h') + u"\\";
    return {
        accepted("Plain", "app.exe", u"app.exe"),
        accepted("Nested", "bin/lib/x.dll", u"bin\\lib\\x.dll"),
        accepted("LeadingDot", ".config/a", u".config\\a"),
        accepted("DotsInside", "a..b", u"a..b"),
        accepted("BlankInside", "My App/a b.txt", u"My App\\a b.txt"),
        accepted("NonAscii",
                 "donn\xC3\xA9"
                 "es/\xC3\xA9t\xC3\xA9.txt",
                 u"donn\u00E9es\\\u00E9t\u00E9.txt"),
        accepted("Cjk", "\xE6\x97\xA5\xE6\x9C\xAC/\xE8\xAA\x9E", u"\u65E5\u672C\\\u8A9E"),
        accepted("Supplementary", grin + ".txt", u"\U0001F600.txt"),
        accepted("DeviceNameLonger", "CONSOLE.txt", u"CONSOLE.txt"),
        accepted("DeviceNameWithTwoDigits", "COM10", u"COM10"),
        accepted("DeviceNameAfterPrefix", "xnul", u"xnul"),
        accepted("DeviceNameWithLetter", "LPTx", u"LPTx"),
        accepted("Longest", dirs + repeat("g", 219), wideDirs + std::u16string(219, u'g')),
        accepted("LongestInSurrogatePairs", dirs + repeat(grin, 109) + "a",
                 [&] {
                     // The count constructor of a string repeats a single unit, and the emoji is
                     // two, so the name is built in a loop. 804 + 109 * 2 + 1 = 1023 units just
                     // fits; the refused counterpart with 110 pairs and no letter comes to 1024.
                     std::u16string name = wideDirs;
                     for (int i = 0; i < 109; ++i) name += u"\U0001F600";
                     return name + u"a";
                 }()),
        accepted("LongestComponent", repeat("c", 255), std::u16string(255, u'c')),

        refused("Empty", "", "empty"),
        refused("Absolute", "/etc/passwd", "absolute"),
        refused("Drive", "C:/x", "':'"),
        refused("DriveOnly", "C:", "':'"),
        refused("DriveRelative", "C:x", "':'"),
        refused("Dot", ".", "'.' or '..'"),
        refused("DotComponent", "a/./b", "'.' or '..'"),
        refused("DotDot", "../x", "'.' or '..'"),
        refused("DotDotInside", "a/../b", "'.' or '..'"),
        refused("DotDotLast", "a/..", "'.' or '..'"),
        refused("EmptyComponent", "a//b", "empty path component"),
        refused("TrailingSlash", "a/", "empty path component"),
        refused("Backslash", "a\\b", "'\\'"),
        refused("LessThan", "a<b", "'<'"),
        refused("GreaterThan", "a>b", "'>'"),
        refused("Colon", "a:b", "':'"),
        refused("DoubleQuote", "a\"b", "'\"'"),
        refused("Bar", "a|b", "'|'"),
        refused("QuestionMark", "what?", "'?'"),
        refused("Star", "*.txt", "'*'"),
        refused("Tab", "a\tb", "control character"),
        refused("LineFeed", "a\nb", "control character"),
        refused("FirstControl", "\x01", "control character"),
        refused("LastControl", "a\x1F", "control character"),
        refused("TrailingDot", "name.", "ends in a dot or a space"),
        refused("TrailingSpace", "name ", "ends in a dot or a space"),
        refused("DirectoryTrailingDot", "dir./x", "ends in a dot or a space"),
        refused("DirectoryTrailingSpace", "dir /x", "ends in a dot or a space"),
        refused("OnlyDots", "...", "ends in a dot or a space"),
        refused("Con", "CON", "device name"),
        refused("ConLowerCase", "con", "device name"),
        refused("NulWithExtension", "nul.txt", "device name"),
        refused("AuxWithTwoExtensions", "Aux.tar.gz", "device name"),
        refused("Prn", "PRN", "device name"),
        refused("Com1", "COM1", "device name"),
        refused("Com9WithExtension", "com9.log", "device name"),
        refused("Com0", "COM0", "device name"),
        refused("Lpt1", "LPT1", "device name"),
        refused("LptSuperscriptOne", "lpt\xC2\xB9", "device name"),
        refused("ComSuperscriptTwo", "COM\xC2\xB2.txt", "device name"),
        refused("DeviceNameThenBlank", "CON .txt", "device name"),
        refused("DeviceNameAsDirectory", "dir/NUL/x", "device name"),
        refused("OneUnitTooLong", dirs + repeat("g", 220), "longer than 1023 UTF-16 units"),
        refused("TooLongInSurrogatePairs", dirs + repeat(grin, 110), "longer than 1023 UTF-16 units"),
        refused("ComponentTooLong", "a/" + repeat("c", 256), "longer than the 255 UTF-16 units"),
        refused("InvalidByte", "\xFF", "not valid UTF-8"),
        refused("LoneContinuation", "\x80", "not valid UTF-8"),
        refused("CutSequence", "a\xC3", "not valid UTF-8"),
        refused("CutSequenceInside", "\xE6\x97/x", "not valid UTF-8"),
        refused("OverlongSlash", "\xC0\xAF", "not valid UTF-8"),
        refused("OverlongThreeBytes", "\xE0\x80\xAF", "not valid UTF-8"),
        refused("Surrogate", "\xED\xA0\x80", "not valid UTF-8"),
        refused("AboveUnicode", "\xF4\x90\x80\x80", "not valid UTF-8"),
        refused("FiveByteSequence", "\xF8\x88\x80\x80\x80", "not valid UTF-8"),
    };
}

class EntryName : public testing::TestWithParam<NameCase> {};

// The verdict is checked first, then what belongs to it: the converted name for an accepted path,
// the reason for a refused one.
TEST_P(EntryName, IsMadeOrRefusedWithAReason) {
    const NameCase& c = GetParam();
    std::u16string name;
    std::string why;
    // An assertion that stops the test, because after a wrong verdict neither `name` nor `why` is
    // what the checks below expect.
    ASSERT_EQ(makeEntryName(c.path, name, why), c.accepted) << why;
    if (c.accepted) {
        EXPECT_TRUE(name == c.entry);
        // The way back must give the original path, as in "bin/lib/x.dll" to "bin\lib\x.dll" and
        // back. This can hold for every accepted row because a backslash within a path is refused,
        // so each one in an entry name stands for a "/".
        EXPECT_EQ(displayName(name), c.path);
    } else {
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

// ValuesIn copies the rows, so the temporary vector may go away. GoogleTest needs the generated
// test names to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Paths, EntryName, testing::ValuesIn(nameCases()), CaseName());

// A limit counted in bytes would refuse this path, since each of its letters takes two bytes in
// UTF-8 but one UTF-16 unit.
TEST(EntryName, LimitIsInUtf16UnitsNotBytes) {
    std::u16string name;
    std::string why;
    // 1019 two-byte characters and four separators: 2042 bytes, 1023 units.
    const std::string component = repeat("\xC3\xA9", 200) + "/";
    // `component` brings its own slash, so the sum is 4 * 201 + 219 = 1023. Components of 200 and
    // 219 units stay below the limit of 255, which leaves the total as the only limit reached.
    EXPECT_TRUE(makeEntryName(repeat(component, 4) + repeat("\xC3\xA9", 219), name, why)) << why;
    EXPECT_EQ(name.size(), 1023u);
}

// One set of entry names. They are written in their final form with backslashes, as they go to the
// check directly and not through makeEntryName.
struct CollisionCase {
    const char* name;
    std::vector<std::u16string> entries;
    const char* reason;  // nullptr when the names can live side by side
};

std::ostream& operator<<(std::ostream& out, const CollisionCase& c) {
    return out << c.name;
}

// Directories are never listed; they follow from the entries, so "lib\x.dll" also claims "lib".
// Sharing a directory spelled the same way is no collision. The message says "same file" when both
// names are files and "same path" when a directory is involved, names the earlier entry's spelling
// first, and shows "/" where the entry has a backslash.
const CollisionCase kCollisionCases[] = {
    {"DistinctNames", {u"a.txt", u"b.txt", u"dir\\a.txt", u"dir\\b.txt"}, nullptr},
    {"FilesInOneDirectory", {u"lib\\a", u"lib\\b", u"lib\\sub\\c"}, nullptr},
    {"SameNameInTwoDirectories", {u"a\\x", u"b\\x"}, nullptr},
    {"FilesDifferInCase",
     {u"readme.txt", u"README.txt"},
     "'readme.txt' and 'README.txt' would be the same file"},
    {"FileAndDirectory", {u"lib", u"lib\\x.dll"}, "'lib' and 'lib' would be the same path"},
    {"FileAndDirectoryDifferInCase", {u"LIB", u"lib\\x.dll"}, "'LIB' and 'lib' would be the same path"},
    {"DirectoryThenFile", {u"lib\\x.dll", u"Lib"}, "'lib' and 'Lib' would be the same path"},
    {"DirectoriesDifferInCase", {u"Dir\\a", u"dir\\b"}, "'Dir' and 'dir' would be the same path"},
    {"InnerDirectoriesDifferInCase", {u"a\\B\\c", u"a\\b\\d"}, "'a/B' and 'a/b' would be the same path"},
    {"NonAsciiLettersDifferInCase", {u"\u00E9t\u00E9", u"\u00C9T\u00C9"}, "would be the same file"},
    {"GreekLettersDifferInCase", {u"\u03C3.txt", u"\u03A3.txt"}, "would be the same file"},
};

class NameCollision : public testing::TestWithParam<CollisionCase> {
  protected:
    // tarvos-onefile folds case under a UTF-8 locale, so that letters beyond ASCII fold too.
    static void SetUpTestSuite() { ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
    // The locale belongs to the whole process, so it is put back for the suites that run
    // afterwards.
    static void TearDownTestSuite() { setlocale(LC_CTYPE, "C"); }
};

TEST_P(NameCollision, IsFoundWithBothNames) {
    const CollisionCase& c = GetParam();
    std::vector<std::string> whys;
    // A null reason doubles as the expected verdict: true means the names can live together.
    EXPECT_EQ(checkNameCollisions(c.entries, whys), c.reason == nullptr);
    if (c.reason != nullptr) {
        // Exactly one reason is expected for each collision, and the assertion also guards the
        // read of whys[0] when there is none.
        ASSERT_EQ(whys.size(), 1u);
        EXPECT_NE(whys[0].find(c.reason), std::string::npos) << whys[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Names, NameCollision, testing::ValuesIn(kCollisionCases), CaseName());
}  // namespace
