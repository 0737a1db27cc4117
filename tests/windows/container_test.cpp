// A launcher reads its embedded container front to back: a sound one decodes completely, every kind of
// damage ends with its message and status 2 without hanging, and an over-long entry name aborts.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {
const char kMissingHeader[] = "Error, couldn't find attached data header.\r\n";
const char kDecodeFailure[] = "Error, couldn't decode attached data.\r\n";

TEST(Container, SoundContainerIsUnpackedAndItsProgramRuns) {
    const LauncherRun run = runFixture(L"basic");
    EXPECT_EQ(run.result.exitCode, 0u);
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.err, "");
    EXPECT_TRUE(fileExists(run.unpacked + L"\\sizes\\big.bin"));
}

struct Damage {
    const char* name;
    const wchar_t* fixture;
    const char* message;
};

void PrintTo(const Damage& damage, std::ostream* out) {
    *out << damage.name;
}

class DamagedContainer : public testing::TestWithParam<Damage> {};

TEST_P(DamagedContainer, EndsWithItsMessageAndStatus2) {
    RunOptions options;
    options.timeoutMilliseconds = 20000;
    const LauncherRun run = runFixture(GetParam().fixture, options);
    EXPECT_FALSE(run.result.timedOut);
    EXPECT_EQ(run.result.exitCode, 2u);
    EXPECT_EQ(run.result.out, GetParam().message);
    EXPECT_EQ(run.result.err, "");
}

// The damaged copies of the basic container, one row each from the list that the build makes their
// fixtures from; then a container without its terminator.
const Damage kDamages[] = {
#include "damaged_containers.inc"
    {"StreamWithoutTerminator", L"no-terminator", kDecodeFailure},
};
INSTANTIATE_TEST_SUITE_P(Container, DamagedContainer, testing::ValuesIn(kDamages), CaseName());

TEST(Container, BadSignatureIsFoundBeforeAnyDecoding) {
    const LauncherRun run = runFixture(L"signature-1");
    EXPECT_EQ(run.result.exitCode, 2u);
    EXPECT_FALSE(directoryExists(run.unpacked));
}

TEST(Container, RecordsBeforeAMissingTerminatorStayUnpacked) {
    const LauncherRun run = runFixture(L"no-terminator");
    EXPECT_EQ(run.result.exitCode, 2u);
    EXPECT_EQ(readFileBytes(run.unpacked + L"\\a.txt"), "alpha\n");
}

TEST(Container, OnlyTheTerminatorDecodesWithoutError) {
    const LauncherRun run = runFixture(L"only-terminator");
    EXPECT_EQ(run.result.out, "");
    // With no entry there is no program to start.
    EXPECT_EQ(run.result.err.rfind("Error, couldn't launch child ([Error ", 0), 0u) << run.result.err;
    EXPECT_EQ(run.result.exitCode, 2u);
}

TEST(Container, NameOf1023UnitsIsUnpacked) {
    const LauncherRun run = runFixture(L"name-1023");
    EXPECT_EQ(run.result.exitCode, 0u) << run.result.out << run.result.err;
    ASSERT_EQ(listFiles(run.unpacked).size(), 2u);
    EXPECT_EQ(listFiles(run.unpacked)[1].size(), 1023u);
}

TEST(Container, NameOf1024UnitsEndsAbnormally) {
    const LauncherRun run = runFixture(L"name-1024");
    EXPECT_EQ(run.result.exitCode, kAbortStatus);
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.err, "");
}
}  // namespace
