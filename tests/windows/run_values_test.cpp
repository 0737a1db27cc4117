// The launcher's own use of the per-run values: inherited ones are dropped at start, the process id is
// its own, and the child sees exactly the values that the directory template used.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {
// Starts a copy of the launcher fixture with values that an earlier launcher would have left behind.
LauncherRun runWithInheritedValues(const std::wstring& fixture) {
    RunOptions options;
    options.environment[L"TARVOS_ONEFILE_START"] = L"1";
    options.environment[L"TARVOS_ONEFILE_TIME_US"] = L"2";
    options.environment[L"TARVOS_ONEFILE_RANDOM"] = L"3";
    options.environment[L"TARVOS_ONEFILE_PARENT"] = L"4";
    return runFixture(fixture, options);
}

TEST(RunValues, InheritedValuesAreRecomputedAndReachTheChild) {
    const LauncherRun run = runWithInheritedValues(L"per-run");
    ASSERT_EQ(run.result.exitCode, 0u) << run.result.out << run.result.err;
    const std::wstring parent = run.report.at(L"TARVOS_ONEFILE_PARENT");
    const std::wstring start = run.report.at(L"TARVOS_ONEFILE_START");
    const std::wstring micro = run.report.at(L"TARVOS_ONEFILE_TIME_US");
    const std::wstring random = run.report.at(L"TARVOS_ONEFILE_RANDOM");
    EXPECT_EQ(parent, std::to_wstring(run.result.processId));
    EXPECT_NE(start, L"1");
    EXPECT_EQ(micro.size(), 6u);
    EXPECT_EQ(random.size(), 11u);
    // The extraction directory was made from the same values the child sees.
    const std::wstring unpacked =
        run.directory + L"\\unpacked-" + parent + L"-" + start + L"-" + micro + L"-" + random;
    EXPECT_EQ(run.report.at(L"self"), unpacked + L"\\child.exe");
}

TEST(RunValues, ChildSeesNoPerRunValueTheTemplateDidNotUse) {
    const LauncherRun run = runWithInheritedValues(L"basic");
    ASSERT_EQ(run.result.exitCode, 0u) << run.result.out << run.result.err;
    EXPECT_EQ(run.report.count(L"TARVOS_ONEFILE_START"), 0u);
    EXPECT_EQ(run.report.count(L"TARVOS_ONEFILE_TIME_US"), 0u);
    EXPECT_EQ(run.report.count(L"TARVOS_ONEFILE_RANDOM"), 0u);
    EXPECT_EQ(run.report.at(L"TARVOS_ONEFILE_PARENT"), std::to_wstring(run.result.processId));
}

// The unexpandable fixtures' 4070 units of fixed text, as tests/windows/CMakeLists.txt writes them.
std::string longLiteral() {
    std::string text;
    for (int i = 0; i < 20; ++i) text += std::string(200, 'x') + "\\";
    return text + std::string(50, 'x');
}

TEST(RunValues, TemplateThatCantBeExpandedEndsAbnormallyNamingIt) {
    const RunResult result = runFixture(L"unexpandable").result;
    const std::string templateText = "{PROGRAM_DIR}\\" + longLiteral();
    EXPECT_EQ(result.err, "Error, couldn't runtime expand spec '" + templateText + "'.\r\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitCode, kAbortStatus);
}

// The template is written in the process's ANSI code page; in the test prefix that is 1252 (Wine's for
// the C and English locales): Latin-1 keeps its bytes, A with macron becomes A, Cyrillic and CJK '?'.
// The text is longer than the launcher converts at once.
TEST(RunValues, TemplateThatCantBeExpandedIsNamedInTheCodePage) {
    ASSERT_EQ(GetACP(), 1252u) << "the bytes below are those of code page 1252";
    const std::wstring directory = freshTestDirectory();
    const RunResult result = runProgram(quoteArgument(placeLauncher(L"unexpandable-non-ascii", directory)));
    const std::string templateText = "{PROGRAM_DIR}\\???? J\xFCrgen ?? A\\" + longLiteral();
    EXPECT_EQ(result.err, "Error, couldn't runtime expand spec '" + templateText + "'.\r\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitCode, 3u);
}
}  // namespace
