// The launcher runs its first entry as the child: with its own path as the first argument, the
// launcher's environment, standard streams and directory, and hands the child's exit code on.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {
// Runs a copy of the basic launcher at `directory`\`name` with `arguments` after its path.
LauncherRun runChild(const std::wstring& directory, const std::wstring& name, const std::wstring& arguments,
                     const RunOptions& options = {}) {
    LauncherRun child = placeFixture(L"basic", directory, name);
    runLauncher(child, options, quoteArgument(child.launcher) + arguments);
    return child;
}

struct ExitCode {
    const char* name;
    DWORD code;
};
void PrintTo(const ExitCode& e, std::ostream* out) {
    *out << e.name;
}

class ChildExitCode : public testing::TestWithParam<ExitCode> {};

TEST_P(ChildExitCode, IsTheLaunchersExitCode) {
    RunOptions options;
    options.environment[L"TEST_CHILD_EXIT"] = std::to_wstring(GetParam().code);
    const LauncherRun child = runFixture(L"basic", options);
    EXPECT_EQ(child.result.exitCode, GetParam().code);
    EXPECT_EQ(child.result.out, "");
    EXPECT_EQ(child.result.err, "");
}

const ExitCode kExitCodes[] = {{"Zero", 0}, {"Three", 3}, {"Above255", 300}, {"AccessViolation", 0xC0000005}};
INSTANTIATE_TEST_SUITE_P(Child, ChildExitCode, testing::ValuesIn(kExitCodes), CaseName());

TEST(Child, FirstArgumentIsTheLauncherPathAndTheRestIsPassedOn) {
    const std::wstring directory = freshTestDirectory() + L"\\with space \u00e4";
    CreateDirectoryW(directory.c_str(), nullptr);
    const LauncherRun child = runChild(directory, L"my launcher.exe", L" plain \"two words\" \"\" last\\");
    ASSERT_EQ(child.result.exitCode, 0u) << child.result.err;
    EXPECT_EQ(child.report.at(L"argv[0]"), child.launcher);
    EXPECT_EQ(child.report.at(L"argc"), L"4");
    EXPECT_EQ(child.report.at(L"argv[1]"), L"plain");
    EXPECT_EQ(child.report.at(L"argv[2]"), L"two words");
    EXPECT_EQ(child.report.at(L"argv[3]"), L"last\\");
    EXPECT_EQ(child.report.at(L"self"), directory + L"\\unpacked\\child.exe");
    EXPECT_EQ(child.report.at(L"TARVOS_ONEFILE_DIRECTORY"), directory);
}

TEST(Child, OriginalArgv0KeepsTheNameAsTyped) {
    LauncherRun run = placeFixture(L"basic", L"", L"tool.exe");
    RunOptions options;
    options.applicationName = run.launcher;
    options.currentDirectory = run.directory;
    const RunResult& result = runLauncher(run, options, L"tool arg");
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_EQ(run.report.at(L"TARVOS_ORIGINAL_ARGV0"), L"tool");
    EXPECT_EQ(run.report.at(L"argv[0]"), run.launcher);
    EXPECT_EQ(run.report.at(L"argv[1]"), L"arg");
}

TEST(Child, LauncherInADriveRootNamesTheDriveAloneAsItsDirectory) {
    LauncherRun run = placeFixture(L"basic", L"D:", L"root-launcher.exe");
    // D:\ is shared with other tests; the report goes to a directory of this test's own.
    run.reportFile = freshTestDirectory() + L"\\report.txt";
    const RunResult& result = runLauncher(run);
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_EQ(run.report.at(L"TARVOS_ONEFILE_DIRECTORY"), L"D:");
    EXPECT_EQ(run.report.at(L"self"), L"D:\\unpacked\\child.exe");
}

TEST(Child, BuildSettingsNameTheExtractionDirectory) {
    const LauncherRun run = runFixture(L"settings");
    ASSERT_EQ(run.result.exitCode, 0u) << run.result.err;
    EXPECT_EQ(run.report.at(L"self"), run.directory + L"\\Other Co-Pr\u00f6duct-7.8.9.10\\child.exe");
}

TEST(Child, SharesTheLaunchersStreamsAndDirectory) {
    const std::wstring directory = freshTestDirectory();
    RunOptions options;
    options.currentDirectory = directory;
    options.standardInput = "to the child\n";
    options.environment[L"TEST_CHILD_READ_STDIN"] = L"1";
    options.environment[L"TEST_CHILD_OUTPUT"] = L"1";
    const LauncherRun child = runChild(directory, L"launcher.exe", L"", options);
    ASSERT_EQ(child.result.exitCode, 0u);
    EXPECT_EQ(child.result.out, "out 1\r\nout 2\r\n");
    EXPECT_EQ(child.result.err, "err 1\r\nerr 2\r\n");
    EXPECT_EQ(child.report.at(L"stdin"), L"to the child\n");
    EXPECT_EQ(child.report.at(L"cwd"), directory);
}

TEST(Child, EnvironmentIsInherited) {
    // One variable the test program has itself is left out of the launcher's environment: the child
    // gets the launcher's environment, not one of its own making.
    SetEnvironmentVariableW(L"TEST_ONLY_HERE", L"the test's own");
    RunOptions options;
    options.environment[L"SOME_SETTING"] = L"value \u00e9";
    options.environment[L"EMPTY_SETTING"] = L"";
    options.environment[L"TEST_ONLY_HERE"] = std::nullopt;
    options.environment[L"TEST_CHILD_ECHO"] = L"SOME_SETTING;EMPTY_SETTING;TEST_ONLY_HERE";
    const LauncherRun child = runFixture(L"basic", options);
    SetEnvironmentVariableW(L"TEST_ONLY_HERE", nullptr);
    ASSERT_EQ(child.result.exitCode, 0u);
    EXPECT_EQ(child.report.at(L"env:SOME_SETTING"), L"value \u00e9");
    EXPECT_EQ(child.report.at(L"env:EMPTY_SETTING"), L"");
    EXPECT_EQ(child.report.count(L"env:TEST_ONLY_HERE"), 0u);
    EXPECT_EQ(child.report.at(L"TARVOS_ONEFILE_PARENT"), std::to_wstring(child.result.processId));
}

// "Error, couldn't launch child ([Error <code>] <system text>)" on standard error, status 2.
void expectLaunchFailure(const RunResult& result) {
    const std::string prefix = "Error, couldn't launch child ([Error ";
    EXPECT_EQ(result.err.compare(0, prefix.size(), prefix), 0) << result.err;
    ASSERT_GE(result.err.size(), 3u);
    EXPECT_EQ(result.err.substr(result.err.size() - 3), ")\r\n") << result.err;
    // The system's text arrives without its own line end inside the parentheses.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitCode, 2u);
}

TEST(Child, FirstEntryThatIsNoProgramCantBeLaunched) {
    const LauncherRun run = runFixture(L"not-a-program");
    expectLaunchFailure(run.result);
    EXPECT_TRUE(fileExists(run.unpacked + L"\\child.exe"));
}

TEST(Child, ContainerWithoutEntriesHasNoProgramToLaunch) {
    expectLaunchFailure(runFixture(L"only-terminator").result);
}

TEST(Child, CommandLineThatOutgrowsItsBufferAborts) {
    // The launcher's path replaces the short name it was started by, so the rebuilt line is longer than
    // the one it was given: 32700 units of argument no longer fit with that path in front.
    LauncherRun run = placeFixture(L"basic");
    RunOptions options;
    options.applicationName = run.launcher;
    const RunResult& result = runLauncher(run, options, L"l " + std::wstring(32700, L'x'));
    EXPECT_EQ(result.exitCode, kAbortStatus);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

}  // namespace
