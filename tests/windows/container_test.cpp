// A launcher reads its embedded container front to back: a sound one decodes completely, every kind of
// damage ends with its message and status 2 without hanging, and an over-long entry name aborts. Its
// entries' table changes none of that: a launcher with its table, without it, and with the table of
// the sound container before the damage behave alike, into an empty directory and over a complete one.
#include <gtest/gtest.h>

#include <map>
#include <string>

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

// The launcher made with --parallel-unpack ends as the one that unpacks on one thread, with the same
// message and status, and leaves every file that one leaves, the same; it may have written more, of
// entries after the one that failed.
TEST_P(DamagedContainer, EndsAlikeOnTwoWriters) {
    const std::wstring base = freshTestDirectory();
    RunOptions options;
    options.timeoutMilliseconds = 20000;
    LauncherRun runs[2];
    const std::wstring fixture = GetParam().fixture;
    const std::wstring names[2] = {fixture, fixture + L"-parallel"};
    for (int i = 0; i < 2; ++i) {
        const std::wstring directory = base + (i == 0 ? L"\\one" : L"\\two");
        CreateDirectoryW(directory.c_str(), nullptr);
        runs[i] = placeFixture(names[i], directory);
        runLauncher(runs[i], options);
    }
    EXPECT_FALSE(runs[1].result.timedOut);
    EXPECT_EQ(runs[1].result.exitCode, runs[0].result.exitCode);
    EXPECT_EQ(runs[1].result.out, runs[0].result.out);
    EXPECT_EQ(runs[1].result.err, runs[0].result.err);
    for (const std::wstring& file : listFiles(runs[0].unpacked)) {
        EXPECT_EQ(readFileBytes(runs[1].unpacked + L"\\" + file),
                  readFileBytes(runs[0].unpacked + L"\\" + file))
            << toUtf8(file);
    }
}

// The damaged copies of the basic container, one row each from the list that the build makes their
// fixtures from; then a container without its terminator.
const Damage kDamages[] = {
#include "damaged_containers.inc"
    {"StreamWithoutTerminator", L"no-terminator", kDecodeFailure},
    {"LockedFileBeforeAMissingTerminator", L"failure-order", kDecodeFailure},
};
INSTANTIATE_TEST_SUITE_P(Container, DamagedContainer, testing::ValuesIn(kDamages), CaseName());

struct Outcome {
    RunResult result;
    std::map<std::wstring, std::string> files;
};

// A start of the fixture `name`, into an empty directory or over the one the sound launcher filled.
Outcome startOf(const std::wstring& name, bool overAComplete) {
    const std::wstring directory =
        freshTestDirectory() + L"\\" + name + (overAComplete ? L"-warm" : L"-cold");
    CreateDirectoryW(directory.c_str(), nullptr);
    if (overAComplete) {
        LauncherRun sound = placeFixture(L"basic", directory);
        EXPECT_EQ(runLauncher(sound).exitCode, 0u);
    }
    LauncherRun run = placeFixture(name, directory);
    RunOptions options;
    options.timeoutMilliseconds = 20000;
    Outcome outcome{runLauncher(run, options), snapshot(run.unpacked)};
    EXPECT_FALSE(outcome.result.timedOut);
    return outcome;
}

class DamagedLauncher : public testing::TestWithParam<Damage> {};

// The launcher without a table decodes as launchers always did; the same damaged container with the
// table the command made of it (none where decoding fails) and with the sound container's table gives
// the same status, the same messages and the same files. So does the one made with --parallel-unpack,
// with its table, whose writers look at the files first: into an empty directory it may have written
// more, of entries after the one that failed.
TEST_P(DamagedLauncher, SameWithAndWithoutItsTable) {
    const std::wstring fixture = GetParam().fixture;
    for (const bool overAComplete : {false, true}) {
        SCOPED_TRACE(overAComplete ? "over a complete directory" : "into an empty directory");
        const Outcome without = startOf(fixture + L"-no-table", overAComplete);
        if (!overAComplete) {
            EXPECT_EQ(without.result.exitCode, 2u);
            EXPECT_EQ(without.result.out, GetParam().message);
        }
        for (const std::wstring& variant : {fixture, fixture + L"-late", fixture + L"-parallel"}) {
            SCOPED_TRACE(toUtf8(variant));
            const Outcome with = startOf(variant, overAComplete);
            EXPECT_EQ(with.result.exitCode, without.result.exitCode);
            EXPECT_EQ(with.result.out, without.result.out);
            EXPECT_EQ(with.result.err, without.result.err);
            if (overAComplete || variant != fixture + L"-parallel") {
                EXPECT_TRUE(with.files == without.files)
                    << with.files.size() << " files, not " << without.files.size();
                continue;
            }
            for (const auto& [name, content] : without.files) {
                const auto found = with.files.find(name);
                EXPECT_TRUE(found != with.files.end() && found->second == content) << toUtf8(name);
            }
        }
    }
}

const Damage kDamagedCopies[] = {
#include "damaged_containers.inc"
};
INSTANTIATE_TEST_SUITE_P(Container, DamagedLauncher, testing::ValuesIn(kDamagedCopies), CaseName());

// The table stands for the whole decoding: a launcher whose frame was cut after the command made it, its
// hash made to match again, starts its application over a complete directory without decoding a byte,
// and fails to decode where a file must be written.
// On two writers alike.
TEST(Container, AStartWithEveryFileInPlaceDecodesNothing) {
    for (const wchar_t* fixture : {L"basic-undecodable", L"basic-parallel-undecodable"}) {
        SCOPED_TRACE(toUtf8(fixture));
        const Outcome complete = startOf(fixture, true);
        EXPECT_EQ(complete.result.exitCode, 0u) << complete.result.out << complete.result.err;
        const Outcome empty = startOf(fixture, false);
        EXPECT_EQ(empty.result.exitCode, 2u);
        EXPECT_EQ(empty.result.out, kDecodeFailure);
    }
}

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
    for (const wchar_t* fixture : {L"name-1024", L"name-1024-parallel"}) {
        const LauncherRun run = runFixture(fixture);
        EXPECT_EQ(run.result.exitCode, kAbortStatus) << toUtf8(fixture);
        EXPECT_EQ(run.result.out, "");
        EXPECT_EQ(run.result.err, "");
        // The entry before it is unpacked first, on two writers too.
        EXPECT_TRUE(fileExists(run.unpacked + L"\\child.exe")) << toUtf8(fixture);
    }
}

TEST(Container, SoundContainerIsUnpackedAlikeOnTwoWriters) {
    const LauncherRun run = runFixture(L"basic-parallel");
    EXPECT_EQ(run.result.exitCode, 0u) << run.result.out << run.result.err;
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(listFiles(run.unpacked), listFiles(testProgramDirectory() + L"\\basic-app"));
}
}  // namespace
