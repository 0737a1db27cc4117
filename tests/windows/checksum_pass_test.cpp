// The pass of checks on the writer threads of parallel unpacking, called in-process as a start that
// needn't decode calls it: every file is checked once, the pass ends at the first file that differs,
// says which it is and stops handing out files, its progress is followed on the calling thread, and the
// writers can be started, used and stopped again.
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <cwchar>
#include <string>
#include <vector>

#include "payload/container_format.h"
#include "payload/file_checksum.h"
#include "payload/parallel_unpack.h"
#include "test_support.h"

namespace {
// What the pass is given: the files, their stored checksums, and how often each was asked for.
struct Targets {
    std::vector<std::wstring> paths;
    std::vector<uint32_t> checksums;
    std::vector<LONG> asked;
    size_t unavailable = SIZE_MAX;  // the index whose path can't be given
};

// The check a start makes: the file's checksum against the stored one, through the writer's buffer.
bool checkTarget(void* context, size_t index, wchar_t* path, size_t capacity, unsigned char* buffer,
                 size_t bufferCapacity) {
    Targets& targets = *static_cast<Targets*>(context);
    InterlockedIncrement(&targets.asked[index]);
    const std::wstring& given = targets.paths[index];
    if (index == targets.unavailable || given.size() + 1 > capacity) return false;
    wmemcpy(path, given.c_str(), given.size() + 1);
    return fileChecksumThrough(path, buffer, bufferCapacity) == targets.checksums[index];
}

// What the pass reports of its progress, on the thread that waits for it.
struct Progress {
    DWORD thread = 0;
    uint32_t last = 0;
    bool backwards = false;
    bool elsewhere = false;
};
Progress progress;

void followProgress(uint32_t done, uint32_t count) {
    if (GetCurrentThreadId() != progress.thread || done > count) progress.elsewhere = true;
    if (done < progress.last) progress.backwards = true;
    progress.last = done;
}

uint32_t storedCrcOf(const std::string& bytes) {
    return storedChecksum(
        uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()))));
}

// `count` files of different sizes in a fresh directory, with their stored checksums.
Targets makeFiles(size_t count) {
    const std::wstring directory = freshTestDirectory();
    Targets targets;
    for (size_t i = 0; i < count; ++i) {
        // Never empty: an empty file checks as 0, which no stored checksum of content is.
        const std::string content(1 + i * 997 % 70000, char('a' + i % 26));
        targets.paths.push_back(directory + L"\\f" + std::to_wstring(i) + L".bin");
        writeFileBytes(targets.paths.back(), content);
        targets.checksums.push_back(storedCrcOf(content));
    }
    targets.asked.assign(count, 0);
    return targets;
}

class ChecksumPass : public testing::Test {
  protected:
    void TearDown() override { stopWriters(); }
};

uint32_t checkAll(Targets& targets, PassProgress checked = nullptr) {
    return checkFilesOnWriters(uint32_t(targets.paths.size()), checkTarget, &targets, checked);
}

TEST_F(ChecksumPass, EveryFileWithItsChecksumMatchesAndEachIsAskedForOnce) {
    Targets targets = makeFiles(300);
    EXPECT_EQ(checkAll(targets), 300u);
    for (size_t i = 0; i < targets.asked.size(); ++i) EXPECT_EQ(targets.asked[i], 1) << i;
}

TEST_F(ChecksumPass, NoFilesMatch) {
    Targets targets;
    EXPECT_EQ(checkAll(targets), 0u);
}

TEST_F(ChecksumPass, MissingFileMatchesOnlyAStoredZero) {
    Targets targets = makeFiles(3);
    DeleteFileW(targets.paths[1].c_str());
    EXPECT_EQ(checkAll(targets), 1u);
    targets.checksums[1] = 0;
    EXPECT_EQ(checkAll(targets), 3u);
}

// The pass names the first file out of place, whichever writer found it and whatever the other one
// found after it.
TEST_F(ChecksumPass, TheFirstFileOutOfPlaceIsTheOneReported) {
    Targets targets = makeFiles(200);
    for (size_t i : {150u, 120u, 121u}) writeFileBytes(targets.paths[i], "changed");
    EXPECT_EQ(checkAll(targets), 120u);
    for (size_t i = 0; i < 120; ++i) EXPECT_EQ(targets.asked[i], 1) << i;
}

// The progress is reported on the thread that waits, never backwards, and reaches the count.
TEST_F(ChecksumPass, ProgressIsFollowedOnTheWaitingThread) {
    Targets targets = makeFiles(300);
    progress = Progress{};
    progress.thread = GetCurrentThreadId();
    EXPECT_EQ(checkAll(targets, followProgress), 300u);
    EXPECT_FALSE(progress.elsewhere);
    EXPECT_FALSE(progress.backwards);
    EXPECT_EQ(progress.last, 300u);
}

// The first differing file ends the pass: the writers take no file after it but the one the other
// writer may already have.
TEST_F(ChecksumPass, FirstDifferingFileFailsThePassAndTheRestAreNotRead) {
    Targets targets = makeFiles(400);
    writeFileBytes(targets.paths[0], "changed");
    EXPECT_EQ(checkAll(targets), 0u);
    LONG asked = 0;
    for (LONG count : targets.asked) asked += count;
    EXPECT_LT(asked, 10);
}

TEST_F(ChecksumPass, FileThatCantBeGivenFailsThePass) {
    Targets targets = makeFiles(50);
    targets.unavailable = 20;
    EXPECT_EQ(checkAll(targets), 20u);
}

TEST_F(ChecksumPass, RunsAgainOnTheSameWritersAndAfterTheyStopped) {
    Targets targets = makeFiles(40);
    ASSERT_TRUE(startWriters(nullptr));
    EXPECT_EQ(checkAll(targets), 40u);
    EXPECT_EQ(checkAll(targets), 40u);
    stopWriters();
    stopWriters();  // nothing runs: nothing to stop
    writeFileBytes(targets.paths[39], "changed at the end");
    EXPECT_EQ(checkAll(targets), 39u);
    for (size_t i = 0; i < targets.asked.size(); ++i) EXPECT_EQ(targets.asked[i], 3) << i;
}
}  // namespace
