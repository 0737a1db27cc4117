// The checksum pass on the writer threads of parallel unpacking, called in-process as a start that
// needn't decode calls it: every file is read once, the pass fails at the first file that differs
// and stops handing out files, and the writers can be started, used and stopped again.
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <cwchar>
#include <string>
#include <vector>

#include "payload/container_format.h"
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

bool giveTarget(void* context, size_t index, wchar_t* path, size_t capacity, uint32_t* checksum) {
    Targets& targets = *static_cast<Targets*>(context);
    InterlockedIncrement(&targets.asked[index]);
    const std::wstring& given = targets.paths[index];
    if (index == targets.unavailable || given.size() + 1 > capacity) return false;
    wmemcpy(path, given.c_str(), given.size() + 1);
    *checksum = targets.checksums[index];
    return true;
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

TEST_F(ChecksumPass, EveryFileWithItsChecksumMatchesAndEachIsAskedForOnce) {
    Targets targets = makeFiles(300);
    EXPECT_TRUE(checksumsMatchOnWriters(targets.paths.size(), giveTarget, &targets));
    for (size_t i = 0; i < targets.asked.size(); ++i) EXPECT_EQ(targets.asked[i], 1) << i;
}

TEST_F(ChecksumPass, NoFilesMatch) {
    Targets targets;
    EXPECT_TRUE(checksumsMatchOnWriters(0, giveTarget, &targets));
}

TEST_F(ChecksumPass, MissingFileMatchesOnlyAStoredZero) {
    Targets targets = makeFiles(3);
    DeleteFileW(targets.paths[1].c_str());
    EXPECT_FALSE(checksumsMatchOnWriters(3, giveTarget, &targets));
    targets.checksums[1] = 0;
    EXPECT_TRUE(checksumsMatchOnWriters(3, giveTarget, &targets));
}

// The first differing file ends the pass: the writers take no file after it but the one the other
// writer may already have.
TEST_F(ChecksumPass, FirstDifferingFileFailsThePassAndTheRestAreNotRead) {
    Targets targets = makeFiles(400);
    writeFileBytes(targets.paths[0], "changed");
    EXPECT_FALSE(checksumsMatchOnWriters(targets.paths.size(), giveTarget, &targets));
    LONG asked = 0;
    for (LONG count : targets.asked) asked += count;
    EXPECT_LT(asked, 10);
}

TEST_F(ChecksumPass, FileThatCantBeGivenFailsThePass) {
    Targets targets = makeFiles(50);
    targets.unavailable = 20;
    EXPECT_FALSE(checksumsMatchOnWriters(targets.paths.size(), giveTarget, &targets));
}

TEST_F(ChecksumPass, RunsAgainOnTheSameWritersAndAfterTheyStopped) {
    Targets targets = makeFiles(40);
    ASSERT_TRUE(startWriters(nullptr));
    EXPECT_TRUE(checksumsMatchOnWriters(targets.paths.size(), giveTarget, &targets));
    EXPECT_TRUE(checksumsMatchOnWriters(targets.paths.size(), giveTarget, &targets));
    stopWriters();
    stopWriters();  // nothing runs: nothing to stop
    writeFileBytes(targets.paths[39], "changed at the end");
    EXPECT_FALSE(checksumsMatchOnWriters(targets.paths.size(), giveTarget, &targets));
    for (size_t i = 0; i < targets.asked.size(); ++i) EXPECT_EQ(targets.asked[i], 3) << i;
}
}  // namespace
