// The file checksum and the directory creation, called in-process where the effect can't be seen
// from outside a launcher: checksum values under the container's convention, and the known-directory
// list that records which directories were created and in which order.
#include <gtest/gtest.h>
#include <zlib.h>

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

TEST(Directories, DirectoryThatCantBeCreatedGivesFalse) {
    EXPECT_FALSE(ensureDirectory(L"Q:\\no such drive\\x"));
    EXPECT_FALSE(makeParentDirectories(L"Q:\\no such drive\\x\\f"));
}
}  // namespace
