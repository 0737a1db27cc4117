// Template variable names: the lookup the launcher and the packer's settings check share.
#include "templates/template_variables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/launcher_state.h"
#include "tests/common/case_name.h"
#include "tests/native/guarded_buffer.h"

namespace {
// One call of the lookup and its expected answer. The length is kept apart from the text because
// findTemplateVariable takes a pointer and a count, so a row can hand over fewer units than its
// text holds.
struct NameCase {
    const char* name;
    const wchar_t* text;
    size_t length;  // units of `text` that form the name
    TemplateVariable variable;
};

// GoogleTest prints a parameter through this operator when a test fails. It is found by
// argument-dependent lookup, so it has to stay in the namespace of NameCase.
std::ostream& operator<<(std::ostream& out, const NameCase& c) {
    return out << c.name;
}

// Builds a row whose name is the full text, counted up to the terminating null: L"TEMP" gives a
// length of 4. A row that needs a shorter length is written out with braces instead.
NameCase whole(const char* name, const wchar_t* text, TemplateVariable variable) {
    return {name, text, std::wstring(text).size(), variable};
}

using V = TemplateVariable;
const NameCase kNameCases[] = {
    whole("Temp", L"TEMP", V::kTemp),
    whole("Program", L"PROGRAM", V::kProgram),
    whole("ProgramBase", L"PROGRAM_BASE", V::kProgramBase),
    whole("ProgramDir", L"PROGRAM_DIR", V::kProgramDir),
    whole("Home", L"HOME", V::kHome),
    whole("CacheDir", L"CACHE_DIR", V::kCacheDir),
    whole("Company", L"COMPANY", V::kCompany),
    whole("Product", L"PRODUCT", V::kProduct),
    whole("Version", L"VERSION", V::kVersion),
    whole("FileVersion", L"FILE_VERSION", V::kFileVersion),
    whole("ProductVersion", L"PRODUCT_VERSION", V::kProductVersion),
    whole("Pid", L"PID", V::kPid),
    whole("Time", L"TIME", V::kTime),
    whole("TimeUs", L"TIME_US", V::kTimeUs),
    whole("Random", L"RANDOM", V::kRandom),
    whole("LowerCase", L"cache_dir", V::kCacheDir),
    whole("MixedCase", L"Program_Base", V::kProgramBase),
    whole("LowerTimeUs", L"time_us", V::kTimeUs),
    // Only the given units count: the lookup sees "TEMP" of "TEMPLATE".
    {"PrefixOfLongerText", L"TEMPLATE", 4, V::kTemp},
    whole("Empty", L"", V::kUnknown),
    whole("Unknown", L"NOPE", V::kUnknown),
    whole("KnownPrefixOnly", L"TEM", V::kUnknown),
    whole("KnownNameAndMore", L"TEMPX", V::kUnknown),
    whole("TrailingUnderscore", L"PROGRAM_", V::kUnknown),
    whole("TrailingBlank", L"HOME ", V::kUnknown),
    whole("LeadingBlank", L" HOME", V::kUnknown),
    // Lower-casing by setting bit 5 would make "_" and DEL the same.
    whole("DelForUnderscore",
          L"PROGRAM\x7F"
          L"BASE",
          V::kUnknown),
    // Only ASCII letters are folded: a dotted capital I or a full-width letter is another name.
    whole("DottedCapitalI", L"T\u0130ME", V::kUnknown),
    whole("FullWidthLetters", L"\uFF34\uFF25\uFF2D\uFF30", V::kUnknown),
};

class TemplateVariableLookup : public testing::TestWithParam<NameCase> {};

TEST_P(TemplateVariableLookup, FindsTheVariable) {
    const NameCase& c = GetParam();
    EXPECT_EQ(findTemplateVariable(c.text, c.length), c.variable);
}

// The names the last argument generates must be unique within the suite and made of ASCII letters,
// digits and underscores, or GoogleTest refuses them.
INSTANTIATE_TEST_SUITE_P(Names, TemplateVariableLookup, testing::ValuesIn(kNameCases), CaseName());

// The list the packer's check and help print: every variable once, each name found as itself.
TEST(TemplateVariableNames, ListEveryVariableOnceUnderItsOwnName) {
    std::vector<TemplateVariable> listed;
    // The list has no separate count: the loop ends at the first index for which
    // templateVariableName returns null.
    for (size_t i = 0; const wchar_t* name = templateVariableName(i); ++i) {
        const TemplateVariable variable = findTemplateVariable(name, std::wstring(name).size());
        EXPECT_NE(variable, V::kUnknown) << i;
        // Counted before this variable is added, so anything but 0 means an earlier index already
        // gave it.
        EXPECT_EQ(std::count(listed.begin(), listed.end(), variable), 0) << i;
        listed.push_back(variable);
    }
    // Takes the numeric value of kRandom as the number of variables, which holds while kUnknown is
    // 0 and kRandom is the last enumerator. A variable added behind kRandom needs this bound moved
    // as well.
    EXPECT_EQ(listed.size(), static_cast<size_t>(V::kRandom));
}

// One template and the verdict on it. The verdict is the returned bool and not the reported text:
// "{}" is refused with an empty name, so an empty report doesn't mean that the template is
// accepted.
struct TemplateCase {
    const char* name;
    const wchar_t* text;
    bool known;
    const wchar_t* unknown;  // the name reported when `known` is false
};

std::ostream& operator<<(std::ostream& out, const TemplateCase& c) {
    return out << c.name;
}

// An unknown name is reported as written, without folding its case: "{TEMP}\{nope}\{HOME}" gives
// "nope". In "{TEMP{NOPE}" the second brace drops TEMP and starts a new name, so NOPE is the one
// reported.
const TemplateCase kTemplateCases[] = {
    {"Default", L"{CACHE_DIR}\\Corvanta\\Runtime\\Halden\\4.6.0", true, L""},
    {"CaseInsensitive", L"{cache_dir}\\x", true, L""},
    {"EveryVariable",
     L"{TEMP}{PROGRAM}{PROGRAM_BASE}{PROGRAM_DIR}{HOME}{CACHE_DIR}{COMPANY}{PRODUCT}{VERSION}{FILE_VERSION}"
     L"{PRODUCT_VERSION}{PID}{TIME}{TIME_US}{RANDOM}",
     true, L""},
    {"EmptyTemplate", L"", true, L""},
    {"NoVariables", L"C:\\fixed\\place", true, L""},
    {"EmptyName", L"{}", false, L""},
    {"UnknownName", L"{NOPE}\\x", false, L"NOPE"},
    {"UnknownAfterKnown", L"{TEMP}\\{nope}\\{HOME}", false, L"nope"},
    {"FirstUnknownReported", L"{ONE}{TWO}", false, L"ONE"},
    {"SecondBraceRestartsName", L"a{b{TEMP}", true, L""},
    {"RestartedUnknownName", L"{TEMP{NOPE}", false, L"NOPE"},
    {"UnclosedNameDropped", L"x\\{NOPE", true, L""},
    {"ClosingBraceOutsideNameIsLiteral", L"a}b", true, L""},
    {"ClosingBraceBeforeName", L"}{TEMP}", true, L""},
    {"DoubleBraces", L"{{TEMP}}", true, L""},
    {"ClosingBraceAfterUnknown", L"{a}b}", false, L"a"},
    {"BlankInsideName", L"{ TEMP }", false, L" TEMP "},
};

class TemplateCheck : public testing::TestWithParam<TemplateCase> {};

TEST_P(TemplateCheck, ReportsTheFirstUnknownName) {
    const TemplateCase& c = GetParam();
    GuardedBuffer unknown(kNameCapacity);
    // Start from an empty string, so that the comparison below has a terminated text to read even
    // if the check writes nothing.
    unknown.data()[0] = 0;
    EXPECT_EQ(checkTemplateVariables(c.text, unknown.data(), unknown.capacity()), c.known);
    // For an accepted template the buffer's content is left unchecked; only the canary is looked
    // at.
    if (!c.known) {
        EXPECT_EQ(unknown.text(), c.unknown);
    }
    EXPECT_TRUE(unknown.canaryIntact());
}

INSTANTIATE_TEST_SUITE_P(Templates, TemplateCheck, testing::ValuesIn(kTemplateCases), CaseName());

// A plain test beside the parameterised suite, which runs as "Templates/TemplateCheck"; the filter
// "TemplateCheck.*" selects only this one.
TEST(TemplateCheck, CutsAnUnknownNameToTheBuffer) {
    // The capacity includes the terminator: 4 units hold "ABC" and the null, and the other four
    // letters are cut.
    GuardedBuffer unknown(4);
    EXPECT_FALSE(checkTemplateVariables(L"{ABCDEFG}", unknown.data(), unknown.capacity()));
    EXPECT_EQ(unknown.text(), L"ABC");
    EXPECT_TRUE(unknown.canaryIntact());

    // The smallest buffer that takes the name uncut: 7 letters and the null.
    GuardedBuffer exact(8);
    EXPECT_FALSE(checkTemplateVariables(L"{ABCDEFG}", exact.data(), exact.capacity()));
    EXPECT_EQ(exact.text(), L"ABCDEFG");
    EXPECT_TRUE(exact.canaryIntact());
}
}  // namespace
