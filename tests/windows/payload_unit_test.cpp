// The file checksum and the directory creation, called in-process where the effect can't be seen
// from outside a launcher: checksum values under the container's convention, and the known-directory
// list that records which directories were created and in which order.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>
#include <zlib.h>

#include "base/capacities.h"
#include "payload/directories.h"
#include "payload/file_checksum.h"
#include "test_support.h"

namespace {
uint32_t crcOf(const std::string& bytes) {
    return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

TEST(FileChecksum, MissingAndEmptyFilesCheckAsZero) {
    const std::wstring directory = freshTestDirectory();
    EXPECT_EQ(fileChecksum((directory + L"\\missing").c_str()), 0u);
    writeFileBytes(directory + L"\\empty", "");
    EXPECT_EQ(fileChecksum((directory + L"\\empty").c_str()), 0u);
    EXPECT_EQ(fileChecksum(directory.c_str()), 0u);  // a directory is no readable file either
}

TEST(FileChecksum, IsTheCrc32OfTheContent) {
    const std::wstring file = freshTestDirectory() + L"\\data";
    const std::string content = "The quick brown fox jumps over the lazy dog";
    writeFileBytes(file, content);
    EXPECT_EQ(fileChecksum(file.c_str()), 0x414FA339u);
    EXPECT_EQ(fileChecksum(file.c_str()), crcOf(content));
}

TEST(FileChecksum, ContentWhoseCrcIsZeroChecksAsOne) {
    // crc0.bin of the test application was made to have a CRC-32 of 0.
    const std::wstring file = testProgramDirectory() + L"\\basic-app\\crc0.bin";
    ASSERT_EQ(crcOf(readFileBytes(file)), 0u);
    EXPECT_EQ(fileChecksum(file.c_str()), 1u);
}

TEST(FileChecksum, FileOpenForWritingElsewhereIsStillRead) {
    const std::wstring file = freshTestDirectory() + L"\\shared";
    writeFileBytes(file, "shared content");
    HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fileChecksum(file.c_str()), crcOf("shared content"));
    CloseHandle(writer);
}

TEST(FileChecksum, FileLockedWithoutReadSharingChecksAsZero) {
    const std::wstring file = freshTestDirectory() + L"\\locked";
    writeFileBytes(file, "locked content");
    HANDLE locker = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locker, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fileChecksum(file.c_str()), 0u);
    CloseHandle(locker);
    EXPECT_EQ(fileChecksum(file.c_str()), crcOf("locked content"));
}

// Content longer than any one read of the checksum, with an uneven tail.
TEST(FileChecksum, FileOfManyReadsIsTheCrc32OfAllOfIt) {
    const std::wstring file = freshTestDirectory() + L"\\long";
    std::string content;
    for (size_t i = 0; content.size() < 300000; ++i) content += std::to_string(i * 7919) + ",";
    writeFileBytes(file, content);
    EXPECT_EQ(fileChecksum(file.c_str()), crcOf(content));
}

TEST(FileChecksum, FileLockedByAnotherHandleIsStillRead) {
    const std::wstring file = freshTestDirectory() + L"\\ranges";
    writeFileBytes(file, "range-locked content");
    HANDLE locker = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locker, INVALID_HANDLE_VALUE);
    OVERLAPPED whole = {};
    ASSERT_TRUE(LockFileEx(locker, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                           &whole));
    EXPECT_EQ(fileChecksum(file.c_str()), crcOf("range-locked content"));
    UnlockFileEx(locker, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(locker);
}

// A sparse file of `size` bytes that starts with `head`; false when the file system can't hold it.
bool makeLargeFile(const std::wstring& path, const std::string& head, uint64_t size) {
    writeFileBytes(path, head);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD ignored = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return sized;
}

// Files of 4 GiB and more are compared by their first (size mod 2^32) bytes; a non-empty multiple of
// 4 GiB is the checksum of no bytes, 1, unlike an empty file.
TEST(FileChecksum, FilesOfFourGibibytesAndMoreCountTheirSizeModuloTwoToThe32) {
    const std::wstring directory = freshTestDirectory();
    const uint64_t fourGib = uint64_t(1) << 32;
    const std::wstring over = directory + L"\\over";
    const std::wstring exact = directory + L"\\exact";
    if (!makeLargeFile(over, "head!", fourGib + 5) || !makeLargeFile(exact, "head!", fourGib)) {
        GTEST_SKIP() << "no room for sparse files of 4 GiB here";
    }
    EXPECT_EQ(fileChecksum(over.c_str()), crcOf("head!"));
    EXPECT_EQ(fileChecksum(exact.c_str()), 1u);
    DeleteFileW(over.c_str());
    DeleteFileW(exact.c_str());
}

std::vector<std::wstring> knownDirectories() {
    std::vector<std::wstring> known;
    for (size_t i = 0; i < knownDirectoryCount(); ++i) known.push_back(knownDirectory(i));
    return known;
}

std::wstring home() {
    wchar_t profile[MAX_PATH] = {};
    GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
    return profile;
}

// Each test runs in a process of its own, so the list starts empty in each.
TEST(Directories, MissingLevelsAreCreatedOutermostFirst) {
    const std::wstring base = freshTestDirectory();
    ASSERT_TRUE(makeParentDirectories((base + L"\\x\\y\\z\\f").c_str()));
    EXPECT_TRUE(directoryExists(base + L"\\x\\y\\z"));
    EXPECT_FALSE(fileExists(base + L"\\x\\y\\z\\f"));
    // The profile folder comes first. Then z and y failed (their parents were missing), x was
    // created in the existing test directory, and y and z after it, from the outside in.
    EXPECT_EQ(knownDirectories(),
              (std::vector<std::wstring>{home(), base + L"\\x", base + L"\\x\\y", base + L"\\x\\y\\z"}));
    // A second file in the same directory costs no directory call: nothing is added.
    ASSERT_TRUE(makeParentDirectories((base + L"\\x\\y\\z\\g").c_str()));
    EXPECT_EQ(knownDirectoryCount(), 4u);
}

TEST(Directories, FileInADriveRootNeedsNoDirectory) {
    EXPECT_TRUE(makeParentDirectories(L"D:\\f"));
    EXPECT_TRUE(ensureDirectory(L"D:"));
    EXPECT_EQ(knownDirectories(), (std::vector<std::wstring>{home()}));
}

TEST(Directories, PathWithoutSeparatorAfterItsFirstUnitHasNoParent) {
    EXPECT_TRUE(makeParentDirectories(L"\\f"));
    EXPECT_TRUE(makeParentDirectories(L"plain"));
    EXPECT_EQ(knownDirectoryCount(), 0u);  // not even the profile folder was looked up
}

TEST(Directories, OtherLetterCaseIsAnotherListEntry) {
    const std::wstring base = freshTestDirectory();
    CreateDirectoryW((base + L"\\Mixed").c_str(), nullptr);
    EXPECT_TRUE(ensureDirectory((base + L"\\Mixed").c_str()));
    EXPECT_TRUE(ensureDirectory((base + L"\\MIXED").c_str()));
    EXPECT_EQ(knownDirectories(), (std::vector<std::wstring>{home(), base + L"\\Mixed", base + L"\\MIXED"}));
}

TEST(Directories, FileStandingWhereADirectoryIsNeededCountsAsExisting) {
    const std::wstring base = freshTestDirectory();
    writeFileBytes(base + L"\\blocker", "a file");
    EXPECT_TRUE(ensureDirectory((base + L"\\blocker").c_str()));
    EXPECT_EQ(knownDirectoryCount(), 2u);
}

// Once the list is full every remembered directory is still found without a system call (removed
// behind the launcher's back, it is not made again), and a directory beyond it is made but not
// remembered, so each later call for it makes it again.
TEST(Directories, FullListKeepsItsEntriesAndAddsNoMore) {
    const std::wstring base = freshTestDirectory();
    std::vector<std::wstring> made;
    for (size_t i = 1; i < kKnownDirectoryCapacity; ++i) {
        made.push_back(base + L"\\d" + std::to_wstring(i));
        ASSERT_TRUE(ensureDirectory(made.back().c_str()));
    }
    ASSERT_EQ(knownDirectoryCount(), kKnownDirectoryCapacity);
    for (const std::wstring& directory : made) ASSERT_TRUE(RemoveDirectoryW(directory.c_str()));
    for (const std::wstring& directory : made) {
        EXPECT_TRUE(ensureDirectory(directory.c_str()));
        EXPECT_FALSE(directoryExists(directory)) << "a system call for a listed directory";
    }
    const std::wstring extra = base + L"\\extra";
    EXPECT_TRUE(ensureDirectory(extra.c_str()));
    EXPECT_TRUE(directoryExists(extra));
    ASSERT_TRUE(RemoveDirectoryW(extra.c_str()));
    EXPECT_TRUE(ensureDirectory(extra.c_str()));
    EXPECT_TRUE(directoryExists(extra));
    EXPECT_EQ(knownDirectoryCount(), kKnownDirectoryCapacity);
    EXPECT_EQ(knownDirectory(kKnownDirectoryCapacity - 1), made.back());
}

// What lies below the outermost directory created last is new; everything else, a directory that
// existed and a new directory's siblings included, is not, and nor is a path that Windows could
// resolve out of the new directory.
TEST(Directories, OnlyPathsBelowTheOutermostDirectoryCreatedLastAreNew) {
    const std::wstring base = freshTestDirectory();
    CreateDirectoryW((base + L"\\old").c_str(), nullptr);
    EXPECT_FALSE(isInsideNewDirectory((base + L"\\old\\f").c_str()));
    struct Expectation {
        const wchar_t* path;
        bool inside;
    };
    const struct {
        const wchar_t* made;  // the file whose parents are made
        std::vector<Expectation> after;
    } steps[] = {
        {L"\\x\\y\\f",
         {{L"\\x\\y\\f", true},
          {L"\\x\\g", true},
          {L"\\x\\new\\g", true},
          {L"\\x", false},
          {L"\\xx\\g", false},
          {L"\\X\\g", false},
          {L"\\g", false},
          {L"\\old\\g", false},
          {L"\\x\\..\\g", false},
          {L"\\x\\y/../../g", false},
          {L"\\x\\a.\\g", false},
          {L"\\x\\a.b\\g", true}}},
        // Below the one remembered: it stays.
        {L"\\x\\y\\z\\f", {{L"\\x\\g", true}}},
        // There already: nothing is created, nothing changes.
        {L"\\old\\f", {{L"\\x\\g", true}, {L"\\old\\g", false}}},
        // Elsewhere: it takes the place of the one before.
        {L"\\old\\n\\f", {{L"\\old\\n\\g", true}, {L"\\old\\g", false}, {L"\\x\\g", false}}},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(makeParentDirectories((base + step.made).c_str()));
        for (const Expectation& expected : step.after) {
            EXPECT_EQ(isInsideNewDirectory((base + expected.path).c_str()), expected.inside)
                << "after " << toUtf8(step.made) << ": " << toUtf8(expected.path);
        }
    }
}

TEST(Directories, DirectoryThatCantBeCreatedGivesFalse) {
    EXPECT_FALSE(ensureDirectory(L"Q:\\no such drive\\x"));
    EXPECT_FALSE(makeParentDirectories(L"Q:\\no such drive\\x\\f"));
}
}  // namespace
