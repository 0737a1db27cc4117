// The child's command line comes back as the same arguments, both from CommandLineToArgvW and from
// the C runtime's own splitting (a real process's __wargv), for every quoting rule.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "base/launcher_state.h"
#include "child/command_line.h"
#include "test_support.h"

namespace {
// One row of the table: the arguments handed to the joiner, and a name that labels the row in test
// output.
struct Arguments {
    const char* name;
    std::vector<std::wstring> arguments;  // after the program name
};
// GoogleTest finds this by argument-dependent lookup, so a failure shows the row's name instead of
// the struct's raw bytes.
void PrintTo(const Arguments& a, std::ostream* out) {
    *out << a.name;
}

const Arguments kArguments[] = {
    {"WordSpaceAndQuote", {L"a", L"b c", L"d\"e"}},
    {"TrailingBackslashInQuotes", {L"C:\\My Dir\\"}},
    {"TwoBackslashesBeforeAQuote", {L"a b\\\\\"c"}},
    {"BackslashesBeforeOtherCharacters", {L"C:\\x y\\z"}},
    {"EmptyArgumentDisappears", {L"first", L"", L"last"}},
    {"TrailingBackslashWithoutQuotes", {L"C:\\dir\\"}},
    {"OnlyQuotes", {L"\"", L"\"\""}},
    {"OnlyBackslashes", {L"\\", L"\\\\\\"}},
    {"Tab", {L"a\tb"}},
    {"LineFeed", {L"line\nfeed"}},
    {"VerticalTab", {L"v\vt"}},
    {"NonAscii", {L"J\u00fcrgen", L"\u6570\u636e \u00e9"}},
    {"Long", {std::wstring(10000, L'x') + L" " + std::wstring(5000, L'"')}},
};

class CommandLineRoundTrip : public testing::TestWithParam<Arguments> {
  protected:
    // The line as the launcher builds it, with a program path in front.
    std::wstring build(const std::wstring& program) {
        // These pointers borrow from `program` and the parameter, which both outlive the join.
        std::vector<const wchar_t*> all = {program.c_str()};
        for (const std::wstring& argument : GetParam().arguments) all.push_back(argument.c_str());
        joinArguments(childCommandLine, kCommandLineCapacity, all.data(), all.size());
        // The conversion to a string copies the line out of the shared buffer, which the next
        // build overwrites.
        return childCommandLine;
    }
    // Empty arguments are dropped in joining, so {first, "", last} comes back as two.
    std::vector<std::wstring> expected() {
        std::vector<std::wstring> kept;
        for (const std::wstring& argument : GetParam().arguments) {
            if (!argument.empty()) kept.push_back(argument);
        }
        return kept;
    }
};

TEST_P(CommandLineRoundTrip, CommandLineToArgvWGivesTheArgumentsBack) {
    const std::wstring line = build(L"C:\\Program Files\\app.exe");
    int count = 0;
    wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    // With no program name, the range from split + 1 below would be invalid.
    ASSERT_GE(count, 1);
    EXPECT_EQ(std::wstring(split[0]), L"C:\\Program Files\\app.exe");
    EXPECT_EQ(std::vector<std::wstring>(split + 1, split + count), expected());
    // Frees the pointer array and its strings together, hence only after the copies above.
    LocalFree(split);
}

TEST_P(CommandLineRoundTrip, TheRuntimeOfAStartedProgramGivesTheArgumentsBack) {
    const std::wstring directory = freshTestDirectory();
    // The space means the program path needs quoting too.
    const std::wstring child = directory + L"\\child program.exe";
    copyFileOrFail(testProgramDirectory() + L"\\test_child.exe", child);
    RunOptions options;
    options.environment[L"TEST_CHILD_REPORT"] = directory + L"\\report.txt";
    const RunResult result = runProgram(build(child), options);
    ASSERT_EQ(result.exitCode, 0u);
    const auto report = readChildReport(directory + L"\\report.txt");
    EXPECT_EQ(report.at(L"argv[0]"), child);
    std::vector<std::wstring> seen;
    // argc counts the program name, so the arguments start at 1.
    for (int i = 1; i < std::stoi(report.at(L"argc")); ++i)
        seen.push_back(report.at(L"argv[" + std::to_wstring(i) + L"]"));
    EXPECT_EQ(seen, expected());
}

INSTANTIATE_TEST_SUITE_P(Quoting, CommandLineRoundTrip, testing::ValuesIn(kArguments), CaseName());
}  // namespace
