// How Windows takes a name, as the command judges it: one name alone, which names a launcher would
// write outside its directory, when two names are one, the directory names a template makes of the
// build's texts, and the one rule for numbers.
#include "packer/name_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packer/case_table.h"
#include "packer/check_settings.h"
#include "packer/pe_image.h"
#include "tests/common/case_name.h"
#include "tests/common/program_image.h"

namespace {
// Checks verdicts and refusal texts of the packer's name, template, program image and number rules
// against fixed rows of input and expected result. The parameterized suites get one test per row
// through ValuesIn, while the plain tests loop over a local array or state their checks directly.
// Where a reason is compared it is mostly by substring, so rewording one shared reason can fail
// rows in several tables. The tests pass no state to each other: the tables are constant, and each
// test builds its own inputs and result objects.
struct JudgementCase {
    const char* name;
    std::u16string text;
    NameFault fault;
};

// GoogleTest prints a failing parameter through this operator. Without it the message would show a
// dump of the object's bytes instead of the row's name.
std::ostream& operator<<(std::ostream& out, const JudgementCase& c) {
    return out << c.name;
}

// Many rows stand in pairs around a limit: 255 units pass and 256 are too long, COM10 passes and
// com0 is a device, superscript three counts as a device digit and superscript four doesn't.
// "nul.tar.gz" shows that the part before the first dot decides, and "aux  .txt" that blanks
// before that dot don't help. Two blanks count as a trailing space, not as an empty name. The Nul
// row passes its length, 3, because a string built from the bare literal would end at the zero and
// hold just "a".
const JudgementCase kJudgementCases[] = {
    {"Plain", u"app.exe", NameFault::kNone},
    {"LeadingSpace", u" app", NameFault::kNone},
    {"LeadingDot", u".config", NameFault::kNone},
    {"Cyrillic", u"\u041F\u0440\u0438\u043B", NameFault::kNone},
    {"Emoji", u"\U0001F600", NameFault::kNone},
    {"Longest", std::u16string(255, u'n'), NameFault::kNone},
    {"DeviceNamePrefix", u"CONSOLE", NameFault::kNone},
    {"ComTen", u"COM10", NameFault::kNone},
    {"ComSuperscriptFour", u"COM\u2074", NameFault::kNone},
    {"Empty", u"", NameFault::kEmpty},
    {"Dot", u".", NameFault::kDot},
    {"DotDot", u"..", NameFault::kDotDot},
    {"Backslash", u"a\\b", NameFault::kSeparator},
    {"Slash", u"a/b", NameFault::kSeparator},
    {"Colon", u"a:b", NameFault::kForbiddenCharacter},
    {"Star", u"*", NameFault::kForbiddenCharacter},
    {"Nul", std::u16string(u"a\0b", 3), NameFault::kControlCharacter},
    {"Escape", u"a\x1b[2J", NameFault::kControlCharacter},
    {"Delete", u"a\x7f", NameFault::kControlCharacter},
    {"C1", u"a\u0085", NameFault::kControlCharacter},
    {"LoneHighSurrogate", std::u16string(1, char16_t(0xD800)), NameFault::kLoneSurrogate},
    {"LoneLowSurrogate", std::u16string(u"a") + char16_t(0xDC00), NameFault::kLoneSurrogate},
    {"TrailingDot", u"a.", NameFault::kTrailingDotOrSpace},
    {"TrailingSpace", u"a ", NameFault::kTrailingDotOrSpace},
    {"OnlySpaces", u"  ", NameFault::kTrailingDotOrSpace},
    {"Con", u"CON", NameFault::kDeviceName},
    {"NulWithExtensions", u"nul.tar.gz", NameFault::kDeviceName},
    {"AuxWithSpaces", u"aux  .txt", NameFault::kDeviceName},
    {"Com0", u"com0", NameFault::kDeviceName},
    {"Lpt9", u"Lpt9.log", NameFault::kDeviceName},
    {"ComSuperscriptThree", u"COM\u00B3", NameFault::kDeviceName},
    {"LptSuperscriptOne", u"lpt\u00B9.x", NameFault::kDeviceName},
    {"ConsoleIn", u"conin$", NameFault::kDeviceName},
    {"ConsoleOut", u"CONOUT$.txt", NameFault::kDeviceName},
    {"Clock", u"Clock$", NameFault::kDeviceName},
    {"TooLong", std::u16string(256, u'n'), NameFault::kTooLong},
};

class NameJudgementOfWindows : public testing::TestWithParam<JudgementCase> {};

TEST_P(NameJudgementOfWindows, FindsTheFault) {
    const JudgementCase& c = GetParam();
    const NameJudgement judgement = judgeWindowsName(c.text);
    // Compared as integers, so that a mismatch prints two plain numbers.
    EXPECT_EQ(static_cast<int>(judgement.fault), static_cast<int>(c.fault));
    // The reason must be empty exactly when there is no fault. A fault that gets a row here but no
    // text of its own fails on this line.
    EXPECT_EQ(nameFaultReason(judgement, c.text).empty(), c.fault == NameFault::kNone);
}

INSTANTIATE_TEST_SUITE_P(Names, NameJudgementOfWindows, testing::ValuesIn(kJudgementCases), CaseName());

// Pins the whole sentence, which the table above doesn't compare. The name is quoted as it was
// given, 'Nul.txt', while the device is written in its own form, NUL, without the extension.
TEST(NameJudgementOfWindows, ReasonNamesTheDevice) {
    const std::u16string name = u"Nul.txt";
    EXPECT_EQ(nameFaultReason(judgeWindowsName(name), name),
              "'Nul.txt' is taken by Windows for its device NUL (with any extension, in every directory)");
}

struct OutsideCase {
    const char* name;
    std::u16string text;
    bool outside;
};

std::ostream& operator<<(std::ostream& out, const OutsideCase& c) {
    return out << c.name;
}

// The depth below the directory decides, not the mere presence of "..": "a\..\b" goes to 1, back
// to 0 and to 1 again and stays inside, while "a/../../x" goes to 1, 0 and -1 and is outside.
// Three dots don't climb. A device name counts as outside at any depth, as "sub\con.txt" shows,
// because Windows would open the device and no file in the directory.
const OutsideCase kOutsideCases[] = {
    {"Plain", u"a\\b.txt", false},
    {"DotDotInside", u"a\\..\\b", false},
    {"Dots", u".\\a", false},
    {"DoubledSeparator", u"a\\\\b", false},
    {"FromTheRoot", u"\\x", false},  // after the directory and a "\": "D\\x" is "D\x"
    {"TrailingDots", u"...", false},
    {"Up", u"..\\x", true},
    {"FarUp", u"..\\..\\..\\..\\escaped.txt", true},
    {"UpWithSlashes", u"a/../../x", true},
    {"UpLast", u"a\\..\\..", true},
    {"Device", u"NUL", true},
    {"DeviceInside", u"sub\\con.txt", true},
};

class LeadsOutside : public testing::TestWithParam<OutsideCase> {};

TEST_P(LeadsOutside, AsTheLaunchersPathWouldLead) {
    EXPECT_EQ(leadsOutsideDirectory(GetParam().text), GetParam().outside);
}

INSTANTIATE_TEST_SUITE_P(Names, LeadsOutside, testing::ValuesIn(kOutsideCases), CaseName());

// Rows of Unicode 15.0.0's UnicodeData.txt and CaseFolding.txt, against the generated table.
TEST(CaseTable, MapsAsUnicodeDoes) {
    const struct {
        char32_t code, upper, folded;
    } rows[] = {
        {U'a', U'A', U'a'},          {U'Z', U'Z', U'z'}, {0xE4, 0xC4, 0xE4},  // a with diaeresis
        {0xDF, 0xDF, 0xDF},           // sharp s: no simple upper case, no simple folding
        {0x1E9E, 0x1E9E, 0xDF},       // capital sharp s folds to sharp s
        {0x1C5, 0x1C4, 0x1C6},        // titlecase dz with caron
        {0x3C2, 0x3A3, 0x3C3},        // final sigma
        {0x131, 0x49, 0x131},         // dotless i
        {0x130, 0x130, 0x130},        // capital I with dot: only a Turkic or full folding
        {0x17F, 0x53, 0x73},          // long s
        {0x212A, 0x212A, 0x6B},       // Kelvin sign
        {0xAB70, 0x13A0, 0x13A0},     // Cherokee folds to upper case
        {0x10D0, 0x1C90, 0x10D0},     // Georgian Mkhedruli upper-cases to Mtavruli
        {0x10428, 0x10400, 0x10428},  // Deseret, beyond 16 bits
        {0x1E922, 0x1E900, 0x1E922},  // Adlam
        {0x4E2D, 0x4E2D, 0x4E2D},     // no case
    };
    for (const auto& row : rows) {
        // The trace names the failing row by its code in decimal, so the sharp s, 0xDF, shows up
        // as 223.
        SCOPED_TRACE(static_cast<unsigned>(row.code));
        EXPECT_EQ(mapCase(kSimpleUpperCase, kSimpleUpperCaseCount, row.code), row.upper);
        EXPECT_EQ(mapCase(kSimpleCaseFolding, kSimpleCaseFoldingCount, row.code), row.folded);
    }
}

// A code point may lie in at most one range, or its mapping would depend on which range a lookup
// meets first. Requiring each first code to be greater than the last code of the range before
// rules out both overlap and wrong order.
TEST(CaseTable, RangesAreSortedAndApart) {
    for (const auto& [table, count] : {std::pair{kSimpleUpperCase, kSimpleUpperCaseCount},
                                       std::pair{kSimpleCaseFolding, kSimpleCaseFoldingCount}}) {
        // The loop below would pass without a single check on an empty table, so the size is
        // tested first.
        ASSERT_GT(count, 100u);
        for (size_t i = 1; i < count; ++i) EXPECT_GT(table[i].first, table[i - 1].last) << i;
    }
}

// Two names are one if either the upper-case or the folding table makes them equal. U+1E9E and
// U+00DF show why one table isn't enough: both are their own upper case and so differ there, but
// both fold to 0xDF. The sharp s and "ss" stay apart, since these mappings turn one character into
// one character and don't expand it.
TEST(SameNameOnWindows, AsEitherMappingJoinsThem) {
    EXPECT_TRUE(sameNameOnWindows(u"Readme.TXT", u"README.txt"));
    EXPECT_TRUE(sameNameOnWindows(u"\u00E4.txt", u"\u00C4.txt"));
    EXPECT_TRUE(sameNameOnWindows(u"\u1E9E", u"\u00DF"));
    EXPECT_FALSE(sameNameOnWindows(u"\u00DF", u"ss"));
    EXPECT_FALSE(sameNameOnWindows(u"a", u"\u00E4"));
    // A lone surrogate stays as it is.
    const std::u16string lone(1, char16_t(0xDBFF));
    // The unit after the lone surrogate is still mapped by itself: "a" and "A" must join, so the
    // surrogate may not swallow its neighbour as half of a pair.
    EXPECT_TRUE(sameNameOnWindows(lone + u"a", lone + u"A"));
}

// --- The directory names a template makes ---------------------------------------------------------

struct TemplateCase {
    const char* name;
    const char* templateText;
    std::u16string company;
    std::u16string product;
    // Tells a company that was left out from one given as empty text. With the same empty string,
    // NoCompanyGiven passes and EmptyCompanyGiven is refused.
    bool companyGiven;
    std::vector<std::string> lines;  // every refusal, in order
};

std::ostream& operator<<(std::ostream& out, const TemplateCase& c) {
    return out << c.name;
}

// For rows where it matters that a device was found, but not how the rest of the line reads.
const char kDevice[] = "is taken by Windows for its device";

// A directory name is judged after the values are joined. CO and N are harmless alone but make
// CON, and both options are refused, one line for each. Values known at run time set a limit:
// "aux.{PID}" is a device whatever the number, while "COM{PID}" can't be judged and passes. A
// value right behind {PROGRAM_DIR} merely continues a folder's name, so CON passes there. Text
// typed into the template is blamed on --template, and path syntax such as "..", a share or a
// leading drive is accepted, but a drive further in is refused for its colon.
const TemplateCase kTemplateCases[] = {
    {"Default", "{CACHE_DIR}\\{PRODUCT}\\{VERSION}", u"", u"MyApp", false, {}},
    {"ProductDevice",
     "{CACHE_DIR}\\{PRODUCT}\\{VERSION}",
     u"",
     u"CON",
     false,
     {"--product 'CON' can't be used: the template's {PRODUCT} makes it a directory name, and 'CON' is taken "
      "by "
      "Windows for its device CON (with any extension, in every directory)"}},
    {"ProductDotDot",
     "{CACHE_DIR}\\{PRODUCT}\\{VERSION}",
     u"",
     u"..",
     false,
     {"--product '..' can't be used: the template's {PRODUCT} makes it a directory name, and '..' is the "
      "directory above, outside the directory the launcher unpacks into"}},
    {"ProductEmpty",
     "{CACHE_DIR}\\{PRODUCT}\\{VERSION}",
     u"",
     u"",
     false,
     {"--product '' can't be used: the template's {PRODUCT} makes it a directory name, and it is empty"}},
    {"ProductTrailingSpace", "{CACHE_DIR}\\{PRODUCT}", u"", u"x ", false, {"'x ' ends in a space"}},
    {"ProductBlanks", "{CACHE_DIR}\\{PRODUCT}", u"", u"  ", false, {"'  ' ends in a space"}},
    {"ProductNests", "{CACHE_DIR}\\{PRODUCT}", u"", u"a/b", false, {"'a/b' holds '/'"}},
    {"ProductNestsBackslash", "{CACHE_DIR}\\{PRODUCT}", u"", u"a\\b", false, {"'a\\b' holds '\\'"}},
    {"ProductStream", "{CACHE_DIR}\\{PRODUCT}", u"", u"a:b", false, {"'a:b' holds ':'"}},
    {"ProductUnused", "{CACHE_DIR}\\Fixed\\{VERSION}", u"", u"CON", false, {}},
    {"CompanyDevice",
     "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}",
     u"NUL",
     u"App",
     true,
     {"--company 'NUL' can't be used: the template's {COMPANY} makes it a directory name"}},
    {"NoCompanyGiven", "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}", u"", u"App", false, {}},
    {"EmptyCompanyGiven", "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}", u"", u"App", true, {"it is empty"}},
    {"PartOfAName",
     "{CACHE_DIR}\\{COMPANY} {PRODUCT}",
     u"Acme",
     u"x.",
     true,
     {"--company 'Acme' can't be used: the template's {COMPANY} makes it part of the directory name 'Acme "
      "x.', "
      "and 'Acme x.' ends in a dot, which Windows drops from names",
      "--product 'x.' can't be used: the template's {PRODUCT} makes it part of the directory name 'Acme "
      "x.'"}},
    {"TogetherADevice", "{CACHE_DIR}\\{COMPANY}{PRODUCT}", u"CO", u"N", true, {kDevice, kDevice}},
    {"DeviceBeforeARunValue", "{TEMP}\\{PRODUCT}.{PID}", u"", u"aux", false, {kDevice}},
    {"ProductThenRunValue", "{TEMP}\\{PRODUCT}{PID}", u"", u"COM", false, {}},
    {"InsideAFolderValue", "{PROGRAM_DIR}{PRODUCT}", u"", u"CON", false, {}},
    {"LiteralDevice",
     "{CACHE_DIR}\\CON\\{PRODUCT}",
     u"",
     u"App",
     false,
     {"--template '{CACHE_DIR}\\CON\\{PRODUCT}'"}},
    {"LiteralTrailingDot", "{CACHE_DIR}\\My App.\\x", u"", u"App", false, {"'My App.' ends in a dot"}},
    {"LiteralForbidden", "{CACHE_DIR}\\a|b", u"", u"App", false, {"'a|b' holds '|'"}},
    {"LiteralPathSyntax", "C:\\Apps\\..\\Tools\\.\\{PRODUCT}", u"", u"App", false, {}},
    {"Share", "\\\\server\\share\\{PRODUCT}", u"", u"App", false, {}},
    {"ExtendedPath", "\\\\?\\C:\\Apps\\{PRODUCT}", u"", u"App", false, {}},
    {"DevicePath", "\\\\.\\C:\\Apps\\{PRODUCT}", u"", u"App", false, {}},
    {"DoubledSeparator", "{CACHE_DIR}\\\\{PRODUCT}", u"", u"App", false, {}},
    {"DriveNotFirst", "{CACHE_DIR}\\C:\\{PRODUCT}", u"", u"App", false, {"'C:' holds ':'"}},
    {"SlashSeparates", "{CACHE_DIR}/{PRODUCT}/x", u"", u"App", false, {}},
};

class TemplateNames : public testing::TestWithParam<TemplateCase> {};

TEST_P(TemplateNames, AreJudgedAsNames) {
    const TemplateCase& c = GetParam();
    TemplateTexts texts;
    texts.company = c.company;
    texts.companyGiven = c.companyGiven;
    texts.product = c.product;
    // The same plain version serves all rows, so that the refusals they expect come from the
    // company, the product or the template's own text.
    texts.version = u"1.0.0.0";
    Failure failure;
    EXPECT_EQ(checkTemplateNames(c.templateText, texts, failure), c.lines.empty());
    // Stops the test on a wrong count, because the loop below indexes both lists. The first
    // refusal is added to the message as a hint.
    ASSERT_EQ(failure.lines.size(), c.lines.size()) << (failure.lines.empty() ? "" : failure.lines[0]);
    for (size_t i = 0; i < c.lines.size(); ++i) {
        EXPECT_NE(failure.lines[i].find(c.lines[i]), std::string::npos) << failure.lines[i];
    }
    // Bad names are reported with status 2, the status the command also gives for a wrong command
    // line. Without a refusal the status must stay 0.
    EXPECT_EQ(failure.status, c.lines.empty() ? 0 : 2);
}

INSTANTIATE_TEST_SUITE_P(Templates, TemplateNames, testing::ValuesIn(kTemplateCases), CaseName());

// When the product name was derived from OUTPUT, blaming --product would puzzle a user who never
// gave that option. The refusal therefore names the source and ends by telling how to set a name.
TEST(TemplateNames, ProductFromOutputSaysSo) {
    TemplateTexts texts;
    texts.product = u"x.";
    texts.productFromOutput = true;
    Failure failure;
    checkTemplateNames("{CACHE_DIR}\\{PRODUCT}", texts, failure);
    ASSERT_EQ(failure.lines.size(), 1u);
    EXPECT_EQ(
        failure.lines[0],
        "the product name 'x.' taken from OUTPUT can't be used: the template's {PRODUCT} makes it a "
        "directory name, and 'x.' ends in a dot, which Windows drops from names; give one with --product");
}

// --- The main program --------------------------------------------------------------------------------

TEST(MainProgramImage, IsAProgramCreateProcessStarts) {
    const auto bytes = [](const std::string& text) {
        return std::vector<unsigned char>(text.begin(), text.end());
    };
    const struct {
        const char* name;
        std::string image;
        const char* reason;  // nullptr: a program
    } rows[] = {
        {"x64 console", programImage("rest"), nullptr},
        {"x64 GUI", programImage("", 0x8664, 0x0022, 2), nullptr},
        {"x86", programImage("", 0x14C, 0x0102, 3), nullptr},
        {"empty", "", "it is empty"},
        {"text", "echo hello\r\n", "it is not a Windows program"},
        {"only MZ", "MZ", "it is not a Windows program"},
        {"cut after the DOS header", programImage().substr(0, 0x50), "it has no PE header"},
        {"ARM64", programImage("", 0xAA64), "another processor than x64 or x86 (machine 0xaa64)"},
        {"x64 machine, PE32 header",
         [] {
             std::string image = programImage();
             // Bytes 0x0B and 0x01 make the little-endian value 0x010B, the mark of a 32-bit
             // optional header, while the machine field still says x64. Each half is valid by
             // itself, so it is the disagreement that has to be noticed.
             image[0x58] = 0x0B, image[0x59] = 0x01;
             return image;
         }(),
         "another processor"},
        {"DLL", programImage("", 0x8664, 0x2022), "it is a DLL, not a program"},
        {"object, not an image", programImage("", 0x8664, 0x0020), "not a program Windows starts"},
        {"native subsystem", programImage("", 0x8664, 0x0022, 1), "(subsystem 1)"},
    };
    for (const auto& row : rows) {
        std::string why;
        // One column carries both expectations: a null reason means the image must be accepted,
        // any other that it must be refused with that text.
        EXPECT_EQ(checkProgramImage(bytes(row.image), why), row.reason == nullptr) << row.name << ": " << why;
        if (row.reason != nullptr) {
            EXPECT_NE(why.find(row.reason), std::string::npos) << row.name << ": " << why;
        }
    }
}

// --- One rule for every number -----------------------------------------------------------------------

TEST(NumberText, DigitsOnlyThenTheRange) {
    // The length of the text is no limit, the value is: 25 digits that amount to 1 are read, while
    // 23 nines must be refused and not wrap round into the range. Leading zeros don't switch to
    // octal, so "0010" is 10. Signs, blanks and a hex prefix are refused even where the C
    // library's strtoul would take them.
    const struct {
        const char* text;
        uint32_t high;
        bool read;
        uint32_t value;
    } rows[] = {
        {"0", 10, true, 0},
        {"07", 10, true, 7},
        {"0010", 10, true, 10},
        {"11", 10, false, 0},
        {"", 10, false, 0},
        {" 5", 10, false, 0},
        {"5 ", 10, false, 0},
        {"+5", 10, false, 0},
        {"-0", 10, false, 0},
        {"0x5", 10, false, 0},
        {"5.0", 10, false, 0},
        {"\xD9\xA5", 10, false, 0},  // Arabic-Indic 5
        {"65535", 65535, true, 65535},
        {"65536", 65535, false, 0},
        {"99999999999999999999999", 65535, false, 0},
        {"0000000000000000000000001", 65535, true, 1},
    };
    for (const auto& row : rows) {
        // No row expects 12345, so a reader that reports success without storing a value is
        // caught. After a refusal the value isn't looked at.
        uint32_t value = 12345;
        EXPECT_EQ(readNumberText(row.text, row.high, value), row.read) << "'" << row.text << "'";
        if (row.read) {
            EXPECT_EQ(value, row.value) << row.text;
        }
    }
}

// Each of the four parts obeys the same rule with 65535 as its upper end, the most a uint16_t
// holds. "003" gives 3, and one bad part, such as a blank before the first or a plus sign before
// the last, refuses the whole version.
TEST(NumberText, VersionPartsFollowIt) {
    uint16_t numbers[4];
    std::string why;
    EXPECT_TRUE(readVersionSetting("01.2.003.65535", numbers, why));
    EXPECT_EQ(numbers[0], 1);
    EXPECT_EQ(numbers[2], 3);
    EXPECT_FALSE(readVersionSetting(" 1.2.3.4", numbers, why));
    EXPECT_FALSE(readVersionSetting("1.2.3.+4", numbers, why));
    EXPECT_FALSE(readVersionSetting("1.2.3.65536", numbers, why));
}
}  // namespace
