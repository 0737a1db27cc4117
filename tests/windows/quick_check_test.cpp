// The quick check: a launcher made with it doesn't read a file whose size and last-write time are what
// it recorded when it last wrote or checked it. What that trades is shown too: a file changed in place
// with both kept is not repaired, where a launcher without the setting repairs it. Alike for a launcher
// that unpacks on one thread and one made with --parallel-unpack, whose writers look at the files.
#include <gtest/gtest.h>

#include <string>

#include "base/check_record.h"
#include "base/unique_handle.h"
#include "test_support.h"

namespace {
const wchar_t kFile[] = L"a.txt";  // "alpha\n"

std::wstring recordOf(const LauncherRun& run) {
    return run.unpacked + L"\\" + kCheckRecordName;
}

// Opened without read sharing: a start that reads the file can't, finds it different and fails to
// open it for writing.
UniqueFile holdWithoutSharing(const std::wstring& path) {
    return UniqueFile(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

std::string openFailure(const std::wstring& path) {
    return "Error, failed to open '" + toUtf8(path) + "' for writing.\r\n";
}

// The launchers' names: "quick" and "basic", with `suffix`.
struct Unpacking {
    const char* name;
    const wchar_t* suffix;
};
void PrintTo(const Unpacking& unpacking, std::ostream* out) {
    *out << unpacking.name;
}

class QuickCheck : public testing::TestWithParam<Unpacking> {
  protected:
    static LauncherRun place(bool quick) {
        return placeFixture(std::wstring(quick ? L"quick" : L"basic") + GetParam().suffix);
    }
};

// The first start writes every file and records it; a later start doesn't read a file as recorded, so
// one that no start could read is no obstacle. A launcher without the setting reads it, and stops.
TEST_P(QuickCheck, AFileAsRecordedIsNotRead) {
    for (const bool quick : {true, false}) {
        SCOPED_TRACE(quick ? "with the quick check" : "without it");
        LauncherRun cache = place(quick);
        ASSERT_EQ(runLauncher(cache).exitCode, 0u) << cache.result.out << cache.result.err;
        EXPECT_EQ(fileExists(recordOf(cache)), quick);
        const std::wstring file = cache.unpacked + L"\\" + kFile;
        UniqueFile held = holdWithoutSharing(file);
        ASSERT_TRUE(held);
        const RunResult second = runLauncher(cache);
        held.reset();
        if (quick) {
            EXPECT_EQ(second.exitCode, 0u) << second.out << second.err;
        } else {
            EXPECT_EQ(second.exitCode, 2u);
            EXPECT_EQ(second.err, openFailure(file));
        }
    }
}

// Its trade: a file changed in place with its size and last-write time kept is not noticed. A change
// that moves the time is repaired, and the file's new stamp recorded.
TEST_P(QuickCheck, AChangeThatKeepsSizeAndTimeIsNotRepaired) {
    for (const bool quick : {true, false}) {
        SCOPED_TRACE(quick ? "with the quick check" : "without it");
        LauncherRun cache = place(quick);
        ASSERT_EQ(runLauncher(cache).exitCode, 0u);
        const std::wstring file = cache.unpacked + L"\\" + kFile;
        const uint64_t written = lastWriteTime(file);
        writeFileBytes(file, "alphA\n");
        setLastWriteTime(file, written);
        ASSERT_EQ(runLauncher(cache).exitCode, 0u);
        EXPECT_EQ(readFileBytes(file), quick ? "alphA\n" : "alpha\n");
    }
    LauncherRun cache = place(true);
    ASSERT_EQ(runLauncher(cache).exitCode, 0u);
    const std::wstring file = cache.unpacked + L"\\" + kFile;
    writeFileBytes(file, "alphA\n");
    setLastWriteTime(file, lastWriteTime(file) + 10000000);
    ASSERT_EQ(runLauncher(cache).exitCode, 0u);
    EXPECT_EQ(readFileBytes(file), "alpha\n");
    // Rewritten, and recorded as written: the next start doesn't read it.
    UniqueFile held = holdWithoutSharing(file);
    ASSERT_TRUE(held);
    EXPECT_EQ(runLauncher(cache).exitCode, 0u) << cache.result.out << cache.result.err;
}

// A record that isn't whole, or of another container, vouches for nothing: every file is read again,
// and the record is made anew.
TEST_P(QuickCheck, ARecordCutShortOrAnothersVouchesForNothing) {
    const struct {
        const char* name;
        void (*change)(std::string& record);
    } cases[] = {
        {"CutShort", [](std::string& record) { record.resize(record.size() - 1); }},
        {"AnotherContainers", [](std::string& record) { record[kCheckRecordHashOffset] ^= 0x01; }},
        {"NotComplete", [](std::string& record) { record.replace(kCheckRecordHashOffset, 8, 8, '\0'); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherRun cache = place(true);
        ASSERT_EQ(runLauncher(cache).exitCode, 0u);
        std::string record = readFileBytes(recordOf(cache));
        const std::string whole = record;
        c.change(record);
        writeFileBytes(recordOf(cache), record);
        const std::wstring file = cache.unpacked + L"\\" + kFile;
        UniqueFile held = holdWithoutSharing(file);
        const RunResult second = runLauncher(cache);
        held.reset();
        EXPECT_EQ(second.exitCode, 2u);
        EXPECT_EQ(second.err, openFailure(file));
        ASSERT_EQ(runLauncher(cache).exitCode, 0u);
        EXPECT_EQ(readFileBytes(recordOf(cache)), whole);
    }
}

INSTANTIATE_TEST_SUITE_P(Launcher, QuickCheck,
                         testing::Values(Unpacking{"OneThread", L""}, Unpacking{"TwoWriters", L"-parallel"}),
                         CaseName());
}  // namespace
