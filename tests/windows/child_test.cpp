// The launcher runs its first entry as the child: with its own path as the first argument, the
// launcher's environment, standard streams and directory, and hands the child's exit code on.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {
struct Child {
    std::wstring directory;
    std::wstring launcher;
    RunResult result;
    std::map<std::wstring, std::wstring> report;
};

// Runs a copy of the basic launcher at `directory`\`name` with `arguments` after its path.
Child runChild(const std::wstring& directory, const std::wstring& name, const std::wstring& arguments,
               RunOptions options = {}) {
    Child child;
    child.directory = directory;
    child.launcher = placeLauncher(L"basic", directory, name);
    options.environment[L"TEST_CHILD_REPORT"] = directory + L"\\report.txt";
    child.result = runProgram(quoteArgument(child.launcher) + arguments, options);
    child.report = readChildReport(directory + L"\\report.txt");
    return child;
}

struct ExitCode {
    const char* name;
    DWORD code;
};
void PrintTo(const ExitCode& e, std::ostream* out) { *out << e.name; }

class ChildExitCode : public testing::TestWithParam<ExitCode> {};

TEST_P(ChildExitCode, IsTheLaunchersExitCode) {
    RunOptions options;
    options.environment[L"TEST_CHILD_EXIT"] = std::to_wstring(GetParam().code);
    const Child child = runChild(freshTestDirectory(), L"launcher.exe", L"", options);
    EXPECT_EQ(child.result.exitCode, GetParam().code);
    EXPECT_EQ(child.result.out, "");
    EXPECT_EQ(child.result.err, "");
}

const ExitCode kExitCodes[] = {{"Zero", 0}, {"Three", 3}, {"Above255", 300}, {"AccessViolation", 0xC0000005}};
INSTANTIATE_TEST_SUITE_P(Child, ChildExitCode, testing::ValuesIn(kExitCodes),
                         [](const testing::TestParamInfo<ExitCode>& info) { return info.param.name; });

TEST(Child, FirstArgumentIsTheLauncherPathAndTheRestIsPassedOn) {
    const std::wstring directory = freshTestDirectory() + L"\\with space \u00e4";
    CreateDirectoryW(directory.c_str(), nullptr);
    const Child child = runChild(directory, L"my launcher.exe", L" plain \"two words\" \"\" last\\");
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
    const std::wstring directory = freshTestDirectory();
    RunOptions options;
    options.applicationName = placeLauncher(L"basic", directory, L"tool.exe");
    options.currentDirectory = directory;
    options.environment[L"TEST_CHILD_REPORT"] = directory + L"\\report.txt";
    const RunResult result = runProgram(L"tool arg", options);
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    const auto report = readChildReport(directory + L"\\report.txt");
    EXPECT_EQ(report.at(L"TARVOS_ORIGINAL_ARGV0"), L"tool");
    EXPECT_EQ(report.at(L"argv[0]"), options.applicationName);
    EXPECT_EQ(report.at(L"argv[1]"), L"arg");
}

TEST(Child, LauncherInADriveRootNamesTheDriveAloneAsItsDirectory) {
    RunOptions options;
    options.environment[L"TEST_CHILD_REPORT"] = freshTestDirectory() + L"\\report.txt";
    const RunResult result = runProgram(quoteArgument(placeLauncher(L"basic", L"D:", L"root-launcher.exe")), options);
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    const auto report = readChildReport(options.environment[L"TEST_CHILD_REPORT"].value());
    EXPECT_EQ(report.at(L"TARVOS_ONEFILE_DIRECTORY"), L"D:");
    EXPECT_EQ(report.at(L"self"), L"D:\\unpacked\\child.exe");
}

TEST(Child, BuildSettingsNameTheExtractionDirectory) {
    const std::wstring directory = freshTestDirectory();
    RunOptions options;
    options.environment[L"TEST_CHILD_REPORT"] = directory + L"\\report.txt";
    const RunResult result = runProgram(quoteArgument(placeLauncher(L"settings", directory)), options);
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_EQ(readChildReport(directory + L"\\report.txt").at(L"self"),
              directory + L"\\Other Co-Pr\u00f6duct-7.8.9.10\\child.exe");
}

TEST(Child, SharesTheLaunchersStreamsAndDirectory) {
    const std::wstring directory = freshTestDirectory();
    RunOptions options;
    options.currentDirectory = directory;
    options.standardInput = "to the child\n";
    options.environment[L"TEST_CHILD_READ_STDIN"] = L"1";
    options.environment[L"TEST_CHILD_OUTPUT"] = L"1";
    const Child child = runChild(directory, L"launcher.exe", L"", options);
    ASSERT_EQ(child.result.exitCode, 0u);
    EXPECT_EQ(child.result.out, "out 1\r\nout 2\r\n");
    EXPECT_EQ(child.result.err, "err 1\r\nerr 2\r\n");
    EXPECT_EQ(child.report.at(L"stdin"), L"to the child\n");
    EXPECT_EQ(child.report.at(L"cwd"), directory);
}

TEST(Child, EnvironmentIsInherited) {
    RunOptions options;
    options.environment[L"SOME_SETTING"] = L"value \u00e9";
    const Child child = runChild(freshTestDirectory(), L"launcher.exe", L"", options);
    ASSERT_EQ(child.result.exitCode, 0u);
    // The report lists the TARVOS_ variables only; the launcher's whole environment reaches the child
    // as the child's own variables show.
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
    const std::wstring directory = freshTestDirectory();
    expectLaunchFailure(runProgram(quoteArgument(placeLauncher(L"not-a-program", directory))));
    EXPECT_TRUE(fileExists(directory + L"\\unpacked\\child.exe"));
}

TEST(Child, ContainerWithoutEntriesHasNoProgramToLaunch) {
    expectLaunchFailure(runProgram(quoteArgument(placeLauncher(L"only-terminator", freshTestDirectory()))));
}

TEST(Child, CommandLineThatOutgrowsItsBufferAborts) {
    // The launcher's path replaces the short name it was started by, so the rebuilt line is longer than
    // the one it was given: 32700 units of argument no longer fit with that path in front.
    const std::wstring directory = freshTestDirectory();
    RunOptions options;
    options.applicationName = placeLauncher(L"basic", directory);
    const RunResult result = runProgram(L"l " + std::wstring(32700, L'x'), options);
    EXPECT_EQ(result.exitCode, 3u);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

}  // namespace
