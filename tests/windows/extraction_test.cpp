// Unpacking with change detection: the first run writes every entry, later runs write only what
// differs from the container, and a file that can't be written stops the launcher naming it. Every case
// runs with the launcher that unpacks on one thread and with the one made with --parallel-unpack, which
// must do the same; and the basic launcher's cases alike with its entries' table and without it.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/unique_handle.h"
#include "test_support.h"

namespace {
const char kOpenFailure[] = "Error, failed to open '%s' for writing.\r\n";

std::wstring basicApp() {
    return testProgramDirectory() + L"\\basic-app";
}

// An empty file checks as 0, and the packer stores 1 for empty content so that a missing empty file is
// made: such an entry is therefore opened (and truncated) on every run. Every other file is written
// only when it differs.
const wchar_t kEmptyEntry[] = L"empty.bin";

std::map<std::wstring, uint64_t> writeTimes(const std::wstring& directory) {
    std::map<std::wstring, uint64_t> times;
    for (const std::wstring& file : listFiles(directory)) {
        if (file != kEmptyEntry) times[file] = lastWriteTime(directory + L"\\" + file);
    }
    return times;
}

std::string openFailure(const std::wstring& path) {
    char text[8192];
    snprintf(text, sizeof text, kOpenFailure, toUtf8(path).c_str());
    return text;
}

// The write times of the files below `directory` with each moved a day back first: a file the next
// start writes shows another.
std::map<std::wstring, uint64_t> writeTimesMovedBack(const std::wstring& directory) {
    for (const std::wstring& file : listFiles(directory)) moveWriteTimeBack(directory + L"\\" + file);
    return writeTimes(directory);
}

// How a launcher unpacks: its fixtures are named after the one-thread launcher's, with `suffix`. With
// the entries' table a start looks before it decodes; without it (the basic launcher's "-no-table"
// copies) it decodes as launchers always did.
struct Unpacking {
    const char* name;
    const wchar_t* suffix;
    bool parallel;
};
void PrintTo(const Unpacking& unpacking, std::ostream* out) {
    *out << unpacking.name;
}
const Unpacking kUnpackings[] = {{"OneThread", L"", false}, {"TwoWriters", L"-parallel", true}};
const Unpacking kBasicLaunchers[] = {{"OneThread", L"", false},
                                     {"OneThreadWithoutTable", L"-no-table", false},
                                     {"TwoWriters", L"-parallel", true},
                                     {"TwoWritersWithoutTable", L"-parallel-no-table", true}};

class Extraction : public testing::TestWithParam<Unpacking> {
  protected:
    static LauncherRun place(const std::wstring& fixture, const std::wstring& directory = L"") {
        return placeFixture(fixture + GetParam().suffix, directory);
    }
};
// The crafted containers' launchers, with the table the command made of them where they decode.
class CraftedEntry : public Extraction {};

TEST_P(Extraction, FirstRunWritesEveryEntryExactly) {
    LauncherRun cache = place(L"basic");
    const RunResult result = runLauncher(cache);
    ASSERT_EQ(result.exitCode, 0u) << result.out << result.err;
    const std::vector<std::wstring> files = listFiles(basicApp());
    ASSERT_EQ(listFiles(cache.unpacked), files);
    for (const std::wstring& file : files) {
        EXPECT_EQ(readFileBytes(cache.unpacked + L"\\" + file), readFileBytes(basicApp() + L"\\" + file))
            << toUtf8(file);
    }
    EXPECT_TRUE(directoryExists(cache.unpacked + L"\\d1\\d2\\d3\\d4"));
    // Stored with checksum 1, an empty file is created although an empty file checks as 0.
    EXPECT_TRUE(fileExists(cache.unpacked + L"\\empty.bin"));
}

TEST_P(Extraction, SecondRunWritesNothingEvenWhileEveryFileIsHeldOpen) {
    LauncherRun cache = place(L"basic");
    ASSERT_EQ(runLauncher(cache).exitCode, 0u);
    const auto before = writeTimesMovedBack(cache.unpacked);
    // Held without write sharing: any attempt to write one of them would fail the run.
    std::vector<UniqueFile> held;
    for (const auto& [file, time] : before) {  // every file but the empty entry
        held.emplace_back(CreateFileW((cache.unpacked + L"\\" + file).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_TRUE(held.back());
    }
    const RunResult second = runLauncher(cache);
    held.clear();
    EXPECT_EQ(second.exitCode, 0u) << second.out << second.err;
    EXPECT_EQ(writeTimes(cache.unpacked), before);
    // The program is the first entry's file also when it was not written.
    EXPECT_EQ(cache.report.at(L"self"), cache.unpacked + L"\\child.exe");
}

TEST_P(CraftedEntry, UnchangedFilesAreStillDecodedToTheEnd) {
    // All records of this container are intact; only its terminator is missing. A run that found
    // every file in place still reads the stream to its end, and notices.
    LauncherRun cache = place(L"no-terminator");
    runLauncher(cache);
    const auto before = writeTimesMovedBack(cache.unpacked);
    const RunResult second = runLauncher(cache);
    EXPECT_EQ(second.out, "Error, couldn't decode attached data.\r\n");
    EXPECT_EQ(second.exitCode, 2u);
    EXPECT_EQ(writeTimes(cache.unpacked), before);
}

struct Change {
    const char* name;
    const wchar_t* file;
    std::string (*change)(std::string);
};
void PrintTo(const Change& change, std::ostream* out) {
    *out << change.name;
}

class ChangedFile : public testing::TestWithParam<std::tuple<Unpacking, Change>> {};

TEST_P(ChangedFile, IsRewrittenAndNothingElse) {
    const auto& [unpacking, change] = GetParam();
    LauncherRun cache = placeFixture(std::wstring(L"basic") + unpacking.suffix);
    ASSERT_EQ(runLauncher(cache).exitCode, 0u);
    const std::wstring changed = cache.unpacked + L"\\" + change.file;
    const std::string original = readFileBytes(changed);
    writeFileBytes(changed, change.change(original));
    auto before = writeTimesMovedBack(cache.unpacked);
    ASSERT_EQ(runLauncher(cache).exitCode, 0u);
    EXPECT_EQ(readFileBytes(changed), original);
    auto after = writeTimes(cache.unpacked);
    EXPECT_NE(after[change.file], before[change.file]);
    after.erase(change.file);
    before.erase(change.file);
    EXPECT_EQ(after, before);
}

const Change kChanges[] = {
    {"OneByteInTheMiddle", L"sizes\\big.bin", [](std::string s) { return s[150000] ^= 1, s; }},
    {"Shorter", L"sizes\\131073.bin", [](std::string s) { return s.substr(0, s.size() - 1); }},
    {"Longer", L"a.txt", [](std::string s) { return s + "more"; }},
    {"Emptied", L"d1\\d2\\d3\\d4\\deep.txt", [](std::string) { return std::string(); }},
    {"TheProgramItself", L"child.exe", [](std::string s) { return s[s.size() / 2] ^= 1, s; }},
};
INSTANTIATE_TEST_SUITE_P(Extraction, ChangedFile,
                         testing::Combine(testing::ValuesIn(kBasicLaunchers), testing::ValuesIn(kChanges)),
                         [](const testing::TestParamInfo<ChangedFile::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

TEST_P(Extraction, EmptyEntryIsTruncatedOnEveryRun) {
    LauncherRun cache = place(L"basic");
    ASSERT_EQ(runLauncher(cache).exitCode, 0u);
    writeFileBytes(cache.unpacked + L"\\" + kEmptyEntry, "not empty any more");
    ASSERT_EQ(runLauncher(cache).exitCode, 0u);
    EXPECT_EQ(readFileBytes(cache.unpacked + L"\\" + kEmptyEntry), "");
}

// A start that looks first and then has to write: the empty entry before the file to write is truncated
// by the look (on two writers, once the look is done), the one after it by the extraction; either way
// once, and the changed file is written again.
TEST_P(Extraction, EmptyEntryIsTruncatedBesideAFileToWrite) {
    for (const wchar_t* changed : {L"a.txt", L"sizes\\big.bin"}) {
        SCOPED_TRACE(toUtf8(changed));
        LauncherRun cache = place(L"basic");
        ASSERT_EQ(runLauncher(cache).exitCode, 0u);
        const std::wstring file = cache.unpacked + L"\\" + changed;
        const std::string original = readFileBytes(file);
        writeFileBytes(file, "changed");
        writeFileBytes(cache.unpacked + L"\\" + kEmptyEntry, "not empty any more");
        ASSERT_EQ(runLauncher(cache).exitCode, 0u);
        EXPECT_EQ(readFileBytes(cache.unpacked + L"\\" + kEmptyEntry), "");
        EXPECT_EQ(readFileBytes(file), original);
    }
}

TEST_P(Extraction, DeletedFileIsWrittenAgain) {
    LauncherRun cache = place(L"basic");
    ASSERT_EQ(runLauncher(cache).exitCode, 0u);
    removeTree(cache.unpacked + L"\\d1");
    ASSERT_EQ(runLauncher(cache).exitCode, 0u);
    EXPECT_EQ(readFileBytes(cache.unpacked + L"\\d1\\d2\\d3\\d4\\deep.txt"), "four levels down\n");
}

// A start that has to make a directory again still compares every file outside it: d1\\side.txt comes
// after the new d1\\d2 tree, one.bin after d1, and holding both without write sharing fails the run
// should either be opened for writing.
TEST_P(Extraction, FilesBesideANewDirectoryAreStillCompared) {
    LauncherRun cache = place(L"basic");
    ASSERT_EQ(runLauncher(cache).exitCode, 0u);
    removeTree(cache.unpacked + L"\\d1\\d2");
    writeFileBytes(cache.unpacked + L"\\a.txt", "stale");
    const std::wstring kept[] = {cache.unpacked + L"\\d1\\side.txt", cache.unpacked + L"\\one.bin"};
    std::vector<uint64_t> written;
    std::vector<UniqueFile> held;
    for (const std::wstring& file : kept) {
        moveWriteTimeBack(file);
        written.push_back(lastWriteTime(file));
        held.emplace_back(
            CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.back());
    }
    const RunResult result = runLauncher(cache);
    held.clear();
    EXPECT_EQ(result.exitCode, 0u) << result.out << result.err;
    EXPECT_EQ(readFileBytes(cache.unpacked + L"\\d1\\d2\\d3\\d4\\deep.txt"), "four levels down\n");
    EXPECT_EQ(readFileBytes(cache.unpacked + L"\\a.txt"), "alpha\n");
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(lastWriteTime(kept[i]), written[i]) << toUtf8(kept[i]);
}

TEST_P(Extraction, RightContentUnderANameInOtherLetterCaseIsLeftAlone) {
    LauncherRun cache = place(L"basic");
    ASSERT_EQ(runLauncher(cache).exitCode, 0u);
    const std::string content = readFileBytes(cache.unpacked + L"\\a.txt");
    DeleteFileW((cache.unpacked + L"\\a.txt").c_str());
    writeFileBytes(cache.unpacked + L"\\A.TXT", content);
    moveWriteTimeBack(cache.unpacked + L"\\A.TXT");
    const uint64_t written = lastWriteTime(cache.unpacked + L"\\A.TXT");
    ASSERT_EQ(runLauncher(cache).exitCode, 0u);
    EXPECT_EQ(lastWriteTime(cache.unpacked + L"\\A.TXT"), written);
    const std::vector<std::wstring> files = listFiles(cache.unpacked);
    EXPECT_NE(std::find(files.begin(), files.end(), L"A.TXT"), files.end());
}

// Entries are unpacked in container order: the program, then the rest by name. one.bin comes after
// child.exe, a.txt, crc0.bin, the d1 tree and empty.bin. On two writers, entries after it may have been
// written before its failure was known.
void expectStoppedAtOneBin(const LauncherRun& cache, const RunResult& result, bool parallel) {
    EXPECT_EQ(result.err, openFailure(cache.unpacked + L"\\one.bin"));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitCode, 2u);
    EXPECT_EQ(readFileBytes(cache.unpacked + L"\\a.txt"), "alpha\n");
    EXPECT_TRUE(fileExists(cache.unpacked + L"\\empty.bin"));
    if (!parallel) {
        EXPECT_FALSE(fileExists(cache.unpacked + L"\\sizes\\big.bin"));
    }
}

TEST_P(Extraction, DifferingFileHeldWithoutWriteSharingStopsTheLauncher) {
    LauncherRun cache = place(L"basic");
    CreateDirectoryW(cache.unpacked.c_str(), nullptr);
    writeFileBytes(cache.unpacked + L"\\one.bin", "differs");
    UniqueFile holder(CreateFileW((cache.unpacked + L"\\one.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    const RunResult result = runLauncher(cache);
    holder.reset();
    expectStoppedAtOneBin(cache, result, GetParam().parallel);
    EXPECT_EQ(readFileBytes(cache.unpacked + L"\\one.bin"), "differs");
}

TEST_P(Extraction, DifferingReadOnlyFileIsNotReplaced) {
    LauncherRun cache = place(L"basic");
    CreateDirectoryW(cache.unpacked.c_str(), nullptr);
    const std::wstring file = cache.unpacked + L"\\one.bin";
    writeFileBytes(file, "differs");
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
    // Wine keeps the attribute as Unix permissions, which don't bind root.
    const UniqueFile probe(
        CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (probe) {
        GTEST_SKIP() << "this system lets the test open a read-only file for writing (Wine run as root)";
    }
    const RunResult result = runLauncher(cache);
    expectStoppedAtOneBin(cache, result, GetParam().parallel);
    EXPECT_EQ(readFileBytes(cache.unpacked + L"\\one.bin"), "differs");
}

TEST_P(Extraction, FileWhereADirectoryIsNeededStopsTheLauncher) {
    LauncherRun cache = place(L"basic");
    CreateDirectoryW(cache.unpacked.c_str(), nullptr);
    writeFileBytes(cache.unpacked + L"\\d1", "a file, not a directory");
    const RunResult result = runLauncher(cache);
    EXPECT_EQ(result.err, openFailure(cache.unpacked + L"\\d1\\d2\\d3\\d4\\deep.txt"));
    EXPECT_EQ(result.exitCode, 2u);
}

// The path is written in the process's ANSI code page; in the test prefix that is 1252 (Wine's for the
// C and English locales): Latin-1 keeps its bytes, A with macron becomes A, Cyrillic and CJK '?'.
TEST_P(Extraction, FileThatCantBeOpenedIsNamedInTheCodePage) {
    ASSERT_EQ(GetACP(), 1252u) << "the bytes below are those of code page 1252";
    const std::wstring base = freshTestDirectory();
    const std::string baseBytes = toUtf8(base);  // the same in every ANSI code page when it is ASCII
    ASSERT_TRUE(std::all_of(baseBytes.begin(), baseBytes.end(), [](unsigned char c) { return c < 0x80; }));
    const std::wstring directory = base + L"\\\u0410\u043d\u043d\u0430 J\u00fcrgen \u6570\u636e \u0100";
    CreateDirectoryW(directory.c_str(), nullptr);
    LauncherRun cache = place(L"basic", directory);
    CreateDirectoryW(cache.unpacked.c_str(), nullptr);
    writeFileBytes(cache.unpacked + L"\\d1", "a file, not a directory");
    const RunResult result = runLauncher(cache);
    EXPECT_EQ(result.err, "Error, failed to open '" + baseBytes +
                              "\\???? J\xFCrgen ?? A\\unpacked\\d1\\d2\\d3\\d4\\deep.txt' for writing.\r\n");
    EXPECT_EQ(result.exitCode, 2u);
}

TEST_P(CraftedEntry, SlashInANameIsNotADirectorySeparatorForCreation) {
    // "sub/x.txt": no directory is made for "sub", so the file can't be opened.
    LauncherRun cache = place(L"slash-name");
    const RunResult result = runLauncher(cache);
    EXPECT_EQ(result.err, openFailure(cache.unpacked + L"\\sub/x.txt"));
    EXPECT_EQ(result.exitCode, 2u);
}

TEST_P(CraftedEntry, RecordStoredWithChecksumZeroIsSkippedUnlessAReadableFileDiffers) {
    LauncherRun cache = place(L"zero-checksum");
    const std::wstring zero = cache.unpacked + L"\\zero.txt";
    ASSERT_EQ(runLauncher(cache).exitCode, 0u);
    EXPECT_FALSE(fileExists(zero));  // missing checks as 0: nothing to do
    writeFileBytes(zero, "");
    ASSERT_EQ(runLauncher(cache).exitCode, 0u);
    EXPECT_EQ(readFileBytes(zero), "");  // empty checks as 0 too
    writeFileBytes(zero, "readable and different");
    ASSERT_EQ(runLauncher(cache).exitCode, 0u);
    EXPECT_EQ(readFileBytes(zero), "stored with checksum 0\n");
    // Its content never checks as 0, so it is written again on every run.
    moveWriteTimeBack(zero);
    const uint64_t written = lastWriteTime(zero);
    ASSERT_EQ(runLauncher(cache).exitCode, 0u);
    EXPECT_NE(lastWriteTime(zero), written);
}

TEST_P(CraftedEntry, EmptyEntryWithANonZeroChecksumIsTruncatedOnEveryRun) {
    LauncherRun cache = place(L"size-zero-checked");
    const std::wstring nothing = cache.unpacked + L"\\nothing.txt";
    ASSERT_EQ(runLauncher(cache).exitCode, 0u);
    EXPECT_TRUE(fileExists(nothing));
    EXPECT_EQ(readFileBytes(nothing), "");
    writeFileBytes(nothing, "junk");
    ASSERT_EQ(runLauncher(cache).exitCode, 0u);
    EXPECT_EQ(readFileBytes(nothing), "");
}
// A file that can't be written, then damage that the decoding comes to first on two writers: both writers
// are still busy with the large files before it. The locked file's failure comes first in container
// order, so it is the one reported, with or without parallel unpacking.
TEST_P(CraftedEntry, FirstFailureInContainerOrderIsReported) {
    LauncherRun cache = place(L"failure-order");
    CreateDirectoryW(cache.unpacked.c_str(), nullptr);
    const std::wstring locked = cache.unpacked + L"\\locked.txt";
    writeFileBytes(locked, "differs");
    UniqueFile holder(
        CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    const RunResult result = runLauncher(cache);
    holder.reset();
    EXPECT_EQ(result.err, openFailure(locked));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitCode, 2u);
    EXPECT_EQ(readFileBytes(locked), "differs");
    EXPECT_EQ(readFileBytes(cache.unpacked + L"\\large-2.bin").size(), 4u << 20);
}

INSTANTIATE_TEST_SUITE_P(Launcher, Extraction, testing::ValuesIn(kBasicLaunchers), CaseName());
INSTANTIATE_TEST_SUITE_P(Launcher, CraftedEntry, testing::ValuesIn(kUnpackings), CaseName());
}  // namespace
