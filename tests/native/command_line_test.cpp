// The child's command line, text for text. Whether CommandLineToArgvW splits it back into the same
// arguments is checked by the Windows tests; here each quoting rule is pinned to its exact output.
#include "child/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/launcher_state.h"
#include "base/wide_text.h"
#include "tests/common/case_name.h"
#include "tests/native/guarded_buffer.h"

namespace {
// The expected text is without its terminator. Both parameterised tests derive their buffer sizes
// from its length, so a case needs no size of its own.
struct QuotingCase {
    std::string name;
    std::vector<std::wstring> arguments;
    std::wstring expected;
};

std::ostream& operator<<(std::ostream& out, const QuotingCase& c) {
    return out << c.name;
}

std::wstring repeated(size_t count, wchar_t unit) {
    return std::wstring(count, unit);
}

// A function and not a plain table, because the long cases are computed from the capacity. The
// short ones show the rules: an argument gets quotes if it holds a blank, tab, line feed, vertical
// tab or quote, and backslashes are doubled only in front of a quote. In "a b\\"c" the two
// backslashes become four, and a fifth escapes the quote.
std::vector<QuotingCase> quotingCases() {
    std::vector<QuotingCase> cases = {
        {"PlainWord", {L"word"}, L"word"},
        {"WordBlankAndQuote", {L"a", L"b c", L"d\"e"}, LR"(a "b c" "d\"e")"},
        {"TrailingBackslashWithBlank", {LR"(C:\My Dir\)"}, LR"("C:\My Dir\\")"},
        {"TwoBackslashesBeforeQuote", {LR"(a b\\"c)"}, LR"("a b\\\\\"c")"},
        {"BackslashesBeforeOtherCharacters", {LR"(C:\x y\z)"}, LR"("C:\x y\z")"},
        {"LauncherPathWithBlank",
         {LR"(C:\Program Files\Tool\tool.exe)", L"--flag"},
         LR"("C:\Program Files\Tool\tool.exe" --flag)"},
        {"EmptyBetweenTwo", {L"a", L"", L"b"}, L"a  b"},
        {"EmptyAlone", {L""}, L""},
        {"EmptyFirstAndLast", {L"", L"x", L""}, L" x "},
        {"TrailingBackslashWithoutBlank", {LR"(C:\dir\)"}, LR"(C:\dir\)"},
        {"TrailingBackslashesWithoutBlank", {LR"(C:\dir\\\)"}, LR"(C:\dir\\\)"},
        {"LoneQuote", {L"\""}, LR"("\"")"},
        {"QuotesWithoutBlank", {L"say\"hi\""}, LR"("say\"hi\"")"},
        {"BackslashBeforeQuoteWithoutBlank", {LR"(a\"b)"}, LR"("a\\\"b")"},
        {"OnlyBlank", {L" "}, LR"(" ")"},
        {"BlankThenBackslash", {LR"( \)"}, LR"(" \\")"},
        {"Tab", {L"a\tb"}, L"\"a\tb\""},
        {"TabThenBackslashes", {L"\t\\\\"}, L"\"\t\\\\\\\\\""},
        {"LineFeed", {L"a\nb"}, L"\"a\nb\""},
        {"VerticalTab", {L"a\vb"}, L"\"a\vb\""},
        // The argument splitting breaks only at blanks and tabs; other white space needs no quotes.
        {"CarriageReturnUnquoted", {L"a\rb"}, L"a\rb"},
        {"FormFeedUnquoted", {L"a\fb"}, L"a\fb"},
        {"NoBreakSpaceUnquoted", {L"a\u00A0b"}, L"a\u00A0b"},
        {"IdeographicSpaceUnquoted", {L"a\u3000b"}, L"a\u3000b"},
        {"NonAsciiPlain", {L"\u65E5\u672C\u8A9E"}, L"\u65E5\u672C\u8A9E"},
        {"NonAsciiWithBlank", {L"Gr\u00FC\u00DFe aus K\u00F6ln"}, L"\"Gr\u00FC\u00DFe aus K\u00F6ln\""},
        {"SurrogatePairPlain", {L"\xD83D\xDE00"}, L"\xD83D\xDE00"},
        {"SurrogatePairWithBlank", {L"\xD83D\xDE00 x"}, L"\"\xD83D\xDE00 x\""},
    };
    // Long arguments, sized to fill the child's command line to its last unit.
    const size_t most = kCommandLineCapacity - 1;
    cases.push_back({"LongPlain", {repeated(most, L'x')}, repeated(most, L'x')});
    // The blank forces quotes, so the text is most - 3 letters, the blank and two quotes: exactly
    // most units.
    cases.push_back(
        {"LongQuoted", {repeated(most - 3, L'x') + L" "}, L"\"" + repeated(most - 3, L'x') + L" \""});
    // The 1000 backslashes stand before a quote that belongs to the argument: they are doubled and
    // one more escapes the quote, which makes 2001. The last quote closes the argument.
    cases.push_back({"LongBackslashRunBeforeQuote",
                     {L" " + repeated(1000, L'\\') + L"\""},
                     L"\" " + repeated(2001, L'\\') + L"\"\""});
    // Here the run meets the closing quote, which must keep its meaning. The backslashes are
    // doubled to 2000 and no extra one is added.
    cases.push_back({"LongBackslashRunAtEnd",
                     {L"a b" + repeated(1000, L'\\')},
                     L"\"a b" + repeated(2000, L'\\') + L"\""});
    // n arguments of one letter need n - 1 blanks between them, 2n - 1 units in all. For a most of
    // 32767 that is 16384 arguments, which fill the line exactly.
    std::vector<std::wstring> many((most + 1) / 2, L"a");
    std::wstring joined;
    for (size_t i = 0; i < many.size(); ++i) joined += i == 0 ? L"a" : L" a";
    cases.push_back({"ManyArguments", many, joined});
    return cases;
}

// Passes the arguments the way the launcher does, as an array of pointers. These point into the
// strings of the caller's vector, which must outlive the call.
size_t join(GuardedBuffer& buffer, const std::vector<std::wstring>& arguments) {
    std::vector<const wchar_t*> pointers;
    for (const std::wstring& argument : arguments) pointers.push_back(argument.c_str());
    return joinArguments(buffer.data(), buffer.capacity(), pointers.data(), pointers.size());
}

class CommandLineQuoting : public testing::TestWithParam<QuotingCase> {};

TEST_P(CommandLineQuoting, GivesTheExactText) {
    const QuotingCase& c = GetParam();
    // Just enough for the text and its terminator, so a joiner that asks for more room than it
    // needs fails here.
    GuardedBuffer buffer(c.expected.size() + 1);
    EXPECT_EQ(join(buffer, c.arguments), c.expected.size());
    EXPECT_EQ(buffer.text(), c.expected);
    // The right text alone would not show a write behind the given capacity.
    EXPECT_TRUE(buffer.canaryIntact());
}

// One unit less than the text and its terminator need: the last unit, often the closing quote, aborts.
TEST_P(CommandLineQuoting, OneUnitShortAborts) {
    const QuotingCase& c = GetParam();
    // For the case "word" the capacity is 4 where 5 are needed. For EmptyAlone it is 0, so even
    // the terminator on its own has to abort.
    GuardedBuffer buffer(c.expected.size());
    EXPECT_OVERFLOW_ABORT(buffer, join(buffer, c.arguments));
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineQuoting, testing::ValuesIn(quotingCases()), CaseName());

// The function adds no separator: the blank before the new argument comes from the text already
// there. It returns the length of the whole line and not of the part it added, here 9 + 5 = 14,
// where the 5 are the three units of "x y" and two quotes.
TEST(CommandLine, AppendArgumentContinuesAtTheGivenLength) {
    GuardedBuffer buffer(32);
    const size_t length = copyText(buffer.data(), buffer.capacity(), L"tool.exe ");
    EXPECT_EQ(appendArgument(buffer.data(), buffer.capacity(), length, L"x y"), length + 5);
    EXPECT_EQ(buffer.text(), L"tool.exe \"x y\"");
}

TEST(CommandLine, ChildCommandLineHoldsAtMost32767Units) {
    // The capacity counts the terminator, so this is the longest text that fits.
    const std::wstring longest(kCommandLineCapacity - 1, L'x');
    const wchar_t* fits[] = {longest.c_str()};
    EXPECT_EQ(joinArguments(childCommandLine, kCommandLineCapacity, fits, 1), kCommandLineCapacity - 1);

    const std::wstring tooLong(kCommandLineCapacity, L'x');
    const wchar_t* overflows[] = {tooLong.c_str()};
    // The call runs in a child process, so the abort ends only that process and the test can look
    // at the signal.
    EXPECT_EXIT(joinArguments(childCommandLine, kCommandLineCapacity, overflows, 1),
                testing::KilledBySignal(SIGABRT), "");
}
}  // namespace
