// The harness's one rerun: a launcher's report that Wine could not start its complete main program.
// Anything else a launcher reports is the test's result.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "test_support.h"
#include "wine_rerun.h"

namespace {
// Points TARVOS_WINE_RERUN_REQUEST at a file of the test's for the life of the object.
class RerunRequest {
  public:
    explicit RerunRequest(const std::wstring& path) : path_(path) {
        wchar_t old[MAX_PATH];
        const DWORD length = GetEnvironmentVariableW(L"TARVOS_WINE_RERUN_REQUEST", old, MAX_PATH);
        // A length of 0 means there is no value to keep, and one of MAX_PATH or more is the size
        // needed, with no usable text in the buffer.
        if (length > 0 && length < MAX_PATH) old_ = old;
        SetEnvironmentVariableW(L"TARVOS_WINE_RERUN_REQUEST", path.c_str());
    }
    ~RerunRequest() {
        // A null value removes the variable, so one that was unset before is unset again.
        SetEnvironmentVariableW(L"TARVOS_WINE_RERUN_REQUEST", old_.empty() ? nullptr : old_.c_str());
    }
    std::string lines() const { return readFileBytes(path_); }

  private:
    std::wstring path_;
    std::wstring old_;
};

TEST(Harness, WineLaunchFailureOfACompleteProgramAsksForOneRerunFromAFreshCache) {
    const std::wstring directory = freshTestDirectory();
    const std::wstring unpacked = directory + L"\\unpacked";
    CreateDirectoryW(unpacked.c_str(), nullptr);
    copyFileOrFail(testProgramDirectory() + L"\\test_child.exe", unpacked + L"\\child.exe");
    // This has to exist before the call below, or the request would go to the file of the real
    // test run and ask for a rerun of this test.
    const RerunRequest request(directory + L"\\request.txt");
    // The recognizer is expected to add a failure of its own, which the outer macro catches and
    // checks for the text. The macro accepts exactly one failure, so a false result would also
    // fail the test, through the inner EXPECT_TRUE.
    EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(recognizeWineLaunchFailure(2, kWineLaunchFailure, unpacked)),
                            "Wine could not start a process");
    EXPECT_FALSE(directoryExists(unpacked)) << "the cache is kept for the second run";
    const std::string lines = request.lines();
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix.
    EXPECT_EQ(lines.rfind("Harness.WineLaunchFailureOfACompleteProgramAsksForOneRerunFromAFreshCache: ", 0),
              0u)
        << lines;
    EXPECT_NE(lines.find("error 1359"), std::string::npos) << lines;
}

struct OtherResult {
    std::string name;
    DWORD exitCode;
    std::string err;
    const char* program;  // what lies at unpacked\child.exe: "complete", "cut" or "missing"
};

void PrintTo(const OtherResult& result, std::ostream* out) {
    *out << result.name;
}

class HarnessFinal : public testing::TestWithParam<OtherResult> {};

// Every other result stays the test's: no failure added, no rerun asked for, the cache kept.
TEST_P(HarnessFinal, OtherLauncherResultsAreFinal) {
    const OtherResult& result = GetParam();
    const std::wstring directory = freshTestDirectory();
    const std::wstring unpacked = directory + L"\\unpacked";
    CreateDirectoryW(unpacked.c_str(), nullptr);
    const std::string child = readFileBytes(testProgramDirectory() + L"\\test_child.exe");
    // For "missing" neither branch writes anything, and the directory stays empty.
    if (std::string(result.program) == "complete") writeFileBytes(unpacked + L"\\child.exe", child);
    if (std::string(result.program) == "cut")
        writeFileBytes(unpacked + L"\\child.exe", child.substr(0, 4096));
    const RerunRequest request(directory + L"\\request.txt");
    // Nothing catches failures here, so one added by the recognizer would fail this test.
    EXPECT_FALSE(recognizeWineLaunchFailure(result.exitCode, result.err, unpacked));
    EXPECT_EQ(request.lines(), "");
    EXPECT_TRUE(directoryExists(unpacked));
}

// Completed with error 2, this reports an ordinary missing file, which must not pass for Wine's
// failure.
const std::string kLaunch = "Error, couldn't launch child ([Error ";
// Each row departs in one respect from what the test above has recognized: status 2, exactly
// kWineLaunchFailure and a complete program. MoreOutput puts a single x in front, so finding the
// message somewhere within the output is not enough.
INSTANTIATE_TEST_SUITE_P(
    Harness, HarnessFinal,
    testing::Values(OtherResult{"ProgramCutShort", 2, kWineLaunchFailure, "cut"},
                    OtherResult{"ProgramMissing", 2, kWineLaunchFailure, "missing"},
                    OtherResult{"OtherError", 2,
                                kLaunch + "2] The system cannot find the file specified.)\r\n", "complete"},
                    OtherResult{"OtherStatus", 3, kWineLaunchFailure, "complete"},
                    OtherResult{"MoreOutput", 2, std::string("x") + kWineLaunchFailure, "complete"},
                    OtherResult{"ApplicationsOwnStatus", 2, "", "complete"}),
    CaseName());
}  // namespace
