// Entry names: a file's path below the application directory becomes a name that Windows reads as one
// file below the extraction directory, or the packer refuses it with a reason.
#include "packer/entry_names.h"

#include <gtest/gtest.h>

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

std::vector<NameCase> nameCases() {
    const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
    // Four directories of 200 letters and the separators take 804 units (a component may have 255).
    const std::string dirs =
        repeat("d", 200) + "/" + repeat("e", 200) + "/" + repeat("f", 200) + "/" + repeat("h", 200) + "/";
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
        accepted("DeviceNameWithoutDollar", "CONIN", u"CONIN"),
        accepted("DeviceNameLongerWithDollar", "CLOCKS$", u"CLOCKS$"),
        accepted("Emoji", "\xF0\x9F\x8E\x89 f\xC3\xAAte", u"\U0001F389 f\u00EAte"),
        accepted("Greek", "\xCE\xB1\xCE\xB2\xCE\xB3", u"\u03B1\u03B2\u03B3"),
        accepted("Longest", dirs + repeat("g", 219), wideDirs + std::u16string(219, u'g')),
        accepted("LongestInSurrogatePairs", dirs + repeat(grin, 109) + "a",
                 [&] {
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
        refused("Dot", ".", "'.' is the directory itself"),
        refused("DotComponent", "a/./b", "'.' is the directory itself"),
        refused("DotDot", "../x", "'..' is the directory above"),
        refused("DotDotInside", "a/../b", "'..' is the directory above"),
        refused("DotDotLast", "a/..", "'..' is the directory above"),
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
        refused("TrailingDot", "name.", "'name.' ends in a dot, which Windows drops"),
        refused("TrailingSpace", "name ", "'name ' ends in a space, which Windows drops"),
        refused("DirectoryTrailingDot", "dir./x", "'dir.' ends in a dot"),
        refused("DirectoryTrailingSpace", "dir /x", "'dir ' ends in a space"),
        refused("OnlyDots", "...", "'...' ends in a dot"),
        refused("Con", "CON", "for its device"),
        refused("ConLowerCase", "con", "for its device"),
        refused("NulWithExtension", "nul.txt", "for its device"),
        refused("AuxWithTwoExtensions", "Aux.tar.gz", "for its device"),
        refused("Prn", "PRN", "for its device"),
        refused("Com1", "COM1", "for its device"),
        refused("Com9WithExtension", "com9.log", "for its device"),
        refused("Com0", "COM0", "for its device"),
        refused("Lpt1", "LPT1", "for its device"),
        refused("LptSuperscriptOne", "lpt\xC2\xB9", "for its device"),
        refused("ComSuperscriptTwo", "COM\xC2\xB2.txt", "for its device"),
        refused("DeviceNameThenBlank", "CON .txt", "for its device"),
        refused("DeviceNameAsDirectory", "dir/NUL/x", "for its device"),
        refused("ConsoleInput", "CONIN$", "for its device CONIN$"),
        refused("ConsoleOutputLowerCase", "conout$", "for its device CONOUT$"),
        refused("ClockWithExtension", "clock$.txt", "for its device CLOCK$"),
        // U+212A, the Kelvin sign, folds to "k": some upper-case table may take it for "K".
        refused("ClockWithKelvinSign", "CLOC\xE2\x84\xAA$", "for its device CLOCK$"),
        // U+0131, the dotless i, is "I" in upper case.
        refused("ConinWithDotlessI", "con\xC4\xB1n$", "for its device CONIN$"),
        refused("DeviceNameThenDot", "NUL.", "ends in a dot"),
        refused("Delete", "a\x7F", "control character U+007F"),
        refused("C1Control", "a\xC2\x9B", "control character U+009B"),
        refused("OneUnitTooLong", dirs + repeat("g", 220), "longer than 1023 UTF-16 units"),
        refused("TooLongInSurrogatePairs", dirs + repeat(grin, 110), "longer than 1023 UTF-16 units"),
        refused("ComponentTooLong", "a/" + repeat("c", 256),
                "a name of 256 UTF-16 units is longer than the 255"),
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
    {"UmlautsDifferInCase",
     {u"\u00E4.txt", u"\u00C4.txt"},
     "'\u00E4.txt' and '\u00C4.txt' would be the same file"},
    // Titlecase U+01C5 upper-cases to U+01C4, lower-case U+01C6 too.
    {"TitlecaseAndLowerCase", {u"\u01C5.txt", u"\u01C6.txt"}, "would be the same file"},
    // Final sigma and sigma have one upper case.
    {"FinalSigma", {u"\u03C2", u"\u03C3"}, "would be the same file"},
    // Only the folding joins these: capital sharp s folds to U+00DF, which has no simple upper case.
    {"CapitalSharpS", {u"\u1E9E.txt", u"\u00DF.txt"}, "would be the same file"},
    {"KelvinSign", {u"\u212A", u"k"}, "would be the same file"},
    // Cherokee folds to its upper case, unlike other scripts.
    {"Cherokee", {u"\uAB70", u"\u13A0"}, "would be the same file"},
    // Beyond the 16-bit units: Deseret.
    {"Deseret", {u"\U00010400", u"\U00010428"}, "would be the same file"},
    {"SharpSAndDoubleS", {u"\u00DF", u"ss"}, nullptr},
    {"DottedCapitalIAndI", {u"\u0130", u"i"}, nullptr},
    {"UmlautAndPlainLetter", {u"\u00E4", u"a"}, nullptr},
};

// The mappings come from the command's own table, whatever locale the program runs in.
class NameCollision : public testing::TestWithParam<CollisionCase> {};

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
