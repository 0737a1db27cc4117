// A launcher reads its embedded container front to back: a sound one decodes completely, every kind of
// damage ends with its message and status 2 without hanging, and an over-long entry name aborts.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {
const char kMissingHeader[] = "Error, couldn't find attached data header.\r\n";
const char kDecodeFailure[] = "Error, couldn't decode attached data.\r\n";
// The runtime's abort ends a process with status 3 and prints nothing for a GUI program.
constexpr DWORD kAbortStatus = 3;

struct Launch {
    std::wstring directory;
    RunResult result;
};

Launch launch(const std::wstring& fixture, const RunOptions& options = {}) {
    Launch run;
    run.directory = freshTestDirectory();
    const std::wstring launcher = placeLauncher(fixture, run.directory);
    run.result = runProgram(quoteArgument(launcher), options);
    return run;
}

TEST(Container, SoundContainerIsUnpackedAndItsProgramRuns) {
    const Launch run = launch(L"basic");
    EXPECT_EQ(run.result.exitCode, 0u);
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.err, "");
    EXPECT_TRUE(fileExists(run.directory + L"\\unpacked\\sizes\\big.bin"));
}

struct Damage {
    const char* name;
    const wchar_t* fixture;
    const char* message;
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedContainer : public testing::TestWithParam<Damage> {};

TEST_P(DamagedContainer, EndsWithItsMessageAndStatus2) {
    RunOptions options;
    options.timeoutMilliseconds = 20000;
    const Launch run = launch(GetParam().fixture, options);
    EXPECT_FALSE(run.result.timedOut);
    EXPECT_EQ(run.result.exitCode, 2u);
    EXPECT_EQ(run.result.out, GetParam().message);
    EXPECT_EQ(run.result.err, "");
}

const Damage kDamages[] = {
    {"SignatureByte0", L"signature-0", kMissingHeader},
    {"SignatureByte1", L"signature-1", kMissingHeader},
    {"SignatureByte2", L"signature-2", kMissingHeader},
    {"FrameCutToNothing", L"cut-0", kDecodeFailure},
    {"FrameCutAt1Permille", L"cut-1", kDecodeFailure},
    {"FrameCutAt50Permille", L"cut-50", kDecodeFailure},
    {"FrameCutAt100Permille", L"cut-100", kDecodeFailure},
    {"FrameCutAt250Permille", L"cut-250", kDecodeFailure},
    {"FrameCutAt400Permille", L"cut-400", kDecodeFailure},
    {"FrameCutAtHalf", L"cut-500", kDecodeFailure},
    {"FrameCutAt750Permille", L"cut-750", kDecodeFailure},
    {"FrameCutAt900Permille", L"cut-900", kDecodeFailure},
    {"FrameCutJustBeforeItsEnd", L"cut-999", kDecodeFailure},
    {"FlippedMagicNumber", L"flip-magic", kDecodeFailure},
    {"FlippedFrameDescriptor", L"flip-descriptor", kDecodeFailure},
    {"FlippedWindowDescriptor", L"flip-window", kDecodeFailure},
    {"FlippedLastBlockFlag", L"flip-last-block", kDecodeFailure},
    {"FlippedBlockType", L"flip-block-type", kDecodeFailure},
    {"FlippedBlockSize", L"flip-block-size", kDecodeFailure},
    // Inside blocks the decoder often can't tell: a written entry's data is checked against the
    // checksum stored for it.
    {"FlippedDataAt1Permille", L"flip-data-1", kDecodeFailure},
    {"FlippedDataAt10Permille", L"flip-data-10", kDecodeFailure},
    {"FlippedDataAt100Permille", L"flip-data-100", kDecodeFailure},
    {"FlippedDataAt333Permille", L"flip-data-333", kDecodeFailure},
    {"FlippedDataAtHalf", L"flip-data-500", kDecodeFailure},
    {"FlippedDataAt666Permille", L"flip-data-666", kDecodeFailure},
    {"FlippedDataAt900Permille", L"flip-data-900", kDecodeFailure},
    {"FlippedDataJustBeforeTheEnd", L"flip-data-998", kDecodeFailure},
    {"StreamWithoutTerminator", L"no-terminator", kDecodeFailure},
};
INSTANTIATE_TEST_SUITE_P(Container, DamagedContainer, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) { return info.param.name; });

TEST(Container, BadSignatureIsFoundBeforeAnyDecoding) {
    const Launch run = launch(L"signature-1");
    EXPECT_EQ(run.result.exitCode, 2u);
    EXPECT_FALSE(directoryExists(run.directory + L"\\unpacked"));
}

TEST(Container, RecordsBeforeAMissingTerminatorStayUnpacked) {
    const Launch run = launch(L"no-terminator");
    EXPECT_EQ(run.result.exitCode, 2u);
    EXPECT_EQ(readFileBytes(run.directory + L"\\unpacked\\a.txt"), "alpha\n");
}

TEST(Container, OnlyTheTerminatorDecodesWithoutError) {
    const Launch run = launch(L"only-terminator");
    EXPECT_EQ(run.result.out, "");
    // With no entry there is no program to start.
    EXPECT_EQ(run.result.err.rfind("Error, couldn't launch child ([Error ", 0), 0u) << run.result.err;
    EXPECT_EQ(run.result.exitCode, 2u);
}

TEST(Container, NameOf1023UnitsIsUnpacked) {
    const Launch run = launch(L"name-1023");
    EXPECT_EQ(run.result.exitCode, 0u) << run.result.out << run.result.err;
    ASSERT_EQ(listFiles(run.directory + L"\\unpacked").size(), 2u);
    EXPECT_EQ(listFiles(run.directory + L"\\unpacked")[1].size(), 1023u);
}

TEST(Container, NameOf1024UnitsEndsAbnormally) {
    const Launch run = launch(L"name-1024");
    EXPECT_EQ(run.result.exitCode, kAbortStatus);
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.err, "");
}
}  // namespace
