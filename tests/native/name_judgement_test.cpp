// What the walk of an application directory does with a name, from what the listing says about it and
// what it leads to. The Windows rows are what Wine can't show: it makes no junctions or other reparse
// points, and lists neither dangling links nor links in a loop. So the rows give the listing's
// attributes and reparse tag and the error opening the name gives, or the final path it leads to.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/files.h"
#include "tests/common/case_name.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {
// Attributes and reparse tags as FindFirstFileW reports them, and errors as CreateFileW does.
constexpr uint32_t kDirectory = 0x10;
constexpr uint32_t kArchive = 0x20;
constexpr uint32_t kReparsePoint = 0x400;
constexpr uint32_t kOffline = 0x1000;
constexpr uint32_t kRecallOnDataAccess = 0x400000;
constexpr uint32_t kTagSymbolicLink = 0xA000000C;
constexpr uint32_t kTagMountPoint = 0xA0000003;  // junctions and volume mount points
constexpr uint32_t kTagCloud = 0x9000001A;       // a cloud file's placeholder
constexpr uint32_t kTagCloudFolder = 0x9000101A;
constexpr uint32_t kTagDeduplicated = 0x80000013;
constexpr uint32_t kTagAppExecutionAlias = 0x8000001B;
constexpr uint32_t kTagWslSymbolicLink = 0xA000001D;
constexpr uint32_t kTagHierarchicalStorage = 0xC0000004;

// mingw-w64's headers lack FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS and IO_REPARSE_TAG_LX_SYMLINK.
#ifdef _WIN32
static_assert(kDirectory == FILE_ATTRIBUTE_DIRECTORY && kArchive == FILE_ATTRIBUTE_ARCHIVE);
static_assert(kReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT && kOffline == FILE_ATTRIBUTE_OFFLINE);
static_assert(kTagSymbolicLink == IO_REPARSE_TAG_SYMLINK && kTagMountPoint == IO_REPARSE_TAG_MOUNT_POINT);
static_assert(kTagCloud == IO_REPARSE_TAG_CLOUD && kTagCloudFolder == IO_REPARSE_TAG_CLOUD_1);
static_assert(kTagDeduplicated == IO_REPARSE_TAG_DEDUP &&
              kTagAppExecutionAlias == IO_REPARSE_TAG_APPEXECLINK);
static_assert(kTagHierarchicalStorage == IO_REPARSE_TAG_HSM);
#endif

const fs::path kRoot = "/apps/game";
const std::vector<fs::path> kOpen = {kRoot, "/apps/game/data"};

struct ListingCase {
    const char* name;
    uint32_t attributes;
    uint32_t tag;
    bool link;
};

std::ostream& operator<<(std::ostream& out, const ListingCase& c) {
    return out << c.name;
}

const ListingCase kListingCases[] = {
    {"SymbolicLinkToAFile", kArchive | kReparsePoint, kTagSymbolicLink, true},
    {"SymbolicLinkToADirectory", kDirectory | kReparsePoint, kTagSymbolicLink, true},
    {"Junction", kDirectory | kReparsePoint, kTagMountPoint, true},
    {"CloudPlaceholder", kArchive | kReparsePoint | kOffline | kRecallOnDataAccess, kTagCloud, false},
    {"CloudFolder", kDirectory | kReparsePoint, kTagCloudFolder, false},
    {"DeduplicatedFile", kArchive | kReparsePoint, kTagDeduplicated, false},
    {"AppExecutionAlias", kArchive | kReparsePoint, kTagAppExecutionAlias, false},
    {"HierarchicalStorage", kArchive | kReparsePoint | kOffline, kTagHierarchicalStorage, false},
    // Windows itself can't follow it, and opening it fails as for any file it can't read.
    {"WslSymbolicLink", kArchive | kReparsePoint, kTagWslSymbolicLink, false},
    // Without the attribute the tag field means nothing.
    {"TagWithoutTheAttribute", kArchive, kTagSymbolicLink, false},
    // Wine shows a Unix link to a directory so, with no tag; a link to a file as the plain file.
    {"WineDirectoryLink", kDirectory | kReparsePoint, 0, false},
    {"PlainFile", kArchive, 0, false},
    {"PlainDirectory", kDirectory, 0, false},
};

class ListedAsLink : public testing::TestWithParam<ListingCase> {};

TEST_P(ListedAsLink, OnlySymbolicLinksAndJunctions) {
    EXPECT_EQ(isLinkReparsePoint(GetParam().attributes, GetParam().tag), GetParam().link);
}

INSTANTIATE_TEST_SUITE_P(Windows, ListedAsLink, testing::ValuesIn(kListingCases), CaseName());

PathTarget leadsTo(const char* finalPath, PathKind kind) {
    PathTarget target;
    target.finalPath = finalPath;
    target.kind = kind;
    return target;
}

PathTarget unreachable(Unreachable why) {
    PathTarget target;
    target.unreachable = why;
    target.why = "the system's reason";
    return target;
}

// One name on Windows: its listing, and the error opening it gives (0: it opened, to `target`).
struct WindowsCase {
    const char* name;
    uint32_t attributes;
    uint32_t tag;
    uint32_t openError;
    PathTarget target;
    NameVerdict verdict;
};

std::ostream& operator<<(std::ostream& out, const WindowsCase& c) {
    return out << c.name;
}

const uint32_t kSymbolicLinkFile = kArchive | kReparsePoint;
const uint32_t kLinkDirectory = kDirectory | kReparsePoint;
const PathTarget kOpened;

const WindowsCase kWindowsCases[] = {
    // What Wine doesn't list.
    {"DanglingLinkToAFile", kSymbolicLinkFile, kTagSymbolicLink, 2, kOpened, NameVerdict::kLeadsNowhere},
    {"DanglingLinkToADirectory", kLinkDirectory, kTagSymbolicLink, 3, kOpened, NameVerdict::kLeadsNowhere},
    {"DanglingJunction", kLinkDirectory, kTagMountPoint, 2, kOpened, NameVerdict::kLeadsNowhere},
    {"LinkToAMissingDrive", kLinkDirectory, kTagSymbolicLink, 15, kOpened, NameVerdict::kLeadsNowhere},
    {"LinkToAMissingServer", kLinkDirectory, kTagSymbolicLink, 53, kOpened, NameVerdict::kLeadsNowhere},
    {"LinkToAMissingShare", kLinkDirectory, kTagSymbolicLink, 67, kOpened, NameVerdict::kLeadsNowhere},
    // Windows gives up after 63 links, as it does on a chain of links that comes back to itself.
    {"LinksInACircle", kSymbolicLinkFile, kTagSymbolicLink, 1921, kOpened, NameVerdict::kLoops},
    {"JunctionsInACircle", kLinkDirectory, kTagMountPoint, 1921, kOpened, NameVerdict::kLoops},
    {"LinkNotAllowedToFollow", kSymbolicLinkFile, kTagSymbolicLink, 5, kOpened, NameVerdict::kUnreadable},
    // What Wine can't make.
    {"JunctionInside", kLinkDirectory, kTagMountPoint, 0, leadsTo("/apps/game/shared", PathKind::kDirectory),
     NameVerdict::kDirectory},
    {"JunctionOut", kLinkDirectory, kTagMountPoint, 0, leadsTo("/apps/store/lib", PathKind::kDirectory),
     NameVerdict::kLeadsOut},
    {"JunctionToTheDirectoryAbove", kLinkDirectory, kTagMountPoint, 0,
     leadsTo("/apps/game", PathKind::kDirectory), NameVerdict::kLoops},
    {"VolumeMountedInside", kLinkDirectory, kTagMountPoint, 0,
     leadsTo("/apps/game/disk", PathKind::kDirectory), NameVerdict::kDirectory},
    {"CloudPlaceholderReadThrough", kArchive | kReparsePoint | kRecallOnDataAccess, kTagCloud, 0,
     leadsTo("/apps/game/data/level.pak", PathKind::kRegularFile), NameVerdict::kFile},
    {"CloudFolder", kLinkDirectory, kTagCloudFolder, 0, leadsTo("/apps/game/data/more", PathKind::kDirectory),
     NameVerdict::kDirectory},
    {"DeduplicatedFile", kSymbolicLinkFile, kTagDeduplicated, 0,
     leadsTo("/apps/game/data/big.bin", PathKind::kRegularFile), NameVerdict::kFile},
    // A cloud file whose provider doesn't run (ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING) can't be read;
    // it isn't a link that leads nowhere, whatever the error.
    {"CloudPlaceholderOffline", kArchive | kReparsePoint | kOffline, kTagCloud, 362, kOpened,
     NameVerdict::kUnreadable},
    {"CloudPlaceholderGone", kArchive | kReparsePoint | kOffline, kTagCloud, 2, kOpened,
     NameVerdict::kUnreadable},
    {"AppExecutionAlias", kSymbolicLinkFile, kTagAppExecutionAlias, 1920, kOpened, NameVerdict::kUnreadable},
    // What Wine shows: a link to a file is a plain file; its final path tells where it leads.
    {"FileLinkThatLooksPlain", kArchive, 0, 0, leadsTo("/etc/hostname", PathKind::kRegularFile),
     NameVerdict::kLeadsOut},
    {"DirectoryLinkWithoutTag", kLinkDirectory, 0, 0, leadsTo("/apps", PathKind::kDirectory),
     NameVerdict::kLeadsOut},
    {"PlainFileGoneSinceTheListing", kArchive, 0, 2, kOpened, NameVerdict::kUnreadable},
    {"PipeThatLooksPlain", kArchive, 0, 0, leadsTo("/apps/game/data/fifo", PathKind::kOther),
     NameVerdict::kNotRegular},
    // Component by component: "/apps/game-old" is not below "/apps/game".
    {"BesideWithTheSameStart", kLinkDirectory, kTagSymbolicLink, 0,
     leadsTo("/apps/game-old", PathKind::kDirectory), NameVerdict::kLeadsOut},
};

class WindowsName : public testing::TestWithParam<WindowsCase> {};

TEST_P(WindowsName, IsJudgedByItsFinalPath) {
    const WindowsCase& c = GetParam();
    const PathTarget target =
        c.openError == 0 ? c.target : unreachable(unreachableByWindowsError(c.openError));
    EXPECT_EQ(judgeName(isLinkReparsePoint(c.attributes, c.tag), target, kRoot, kOpen), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsName, testing::ValuesIn(kWindowsCases), CaseName());

// The same rules from stat's errors.
struct PosixCase {
    const char* name;
    bool link;
    int error;
    NameVerdict verdict;
};

std::ostream& operator<<(std::ostream& out, const PosixCase& c) {
    return out << c.name;
}

const PosixCase kPosixCases[] = {
    {"DanglingLink", true, ENOENT, NameVerdict::kLeadsNowhere},
    {"LinkThroughAFile", true, ENOTDIR, NameVerdict::kLeadsNowhere},
    {"LinksInACircle", true, ELOOP, NameVerdict::kLoops},
    {"LinkNotAllowedToFollow", true, EACCES, NameVerdict::kUnreadable},
    {"FileGoneSinceTheListing", false, ENOENT, NameVerdict::kUnreadable},
};

class PosixName : public testing::TestWithParam<PosixCase> {};

TEST_P(PosixName, IsJudgedByWhyItCantBeReached) {
    const PosixCase& c = GetParam();
    EXPECT_EQ(judgeName(c.link, unreachable(unreachableByErrno(c.error)), kRoot, kOpen), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(Posix, PosixName, testing::ValuesIn(kPosixCases), CaseName());

// Only the directories on the way down make a loop: a second way to a directory already walked past
// (beside, not above) packs it again under the link's name, as on Linux.
TEST(NameJudgement, ADirectoryIsALoopOnlyWhenItIsOpenOnTheWayDown) {
    const PathTarget root = leadsTo("/apps/game", PathKind::kDirectory);
    const PathTarget above = leadsTo("/apps/game/data", PathKind::kDirectory);
    const PathTarget beside = leadsTo("/apps/game/lib", PathKind::kDirectory);
    const PathTarget below = leadsTo("/apps/game/data/maps", PathKind::kDirectory);
    EXPECT_EQ(judgeName(true, root, kRoot, kOpen), NameVerdict::kLoops);
    EXPECT_EQ(judgeName(true, above, kRoot, kOpen), NameVerdict::kLoops);
    EXPECT_EQ(judgeName(true, beside, kRoot, kOpen), NameVerdict::kDirectory);
    EXPECT_EQ(judgeName(true, below, kRoot, kOpen), NameVerdict::kDirectory);
}
}  // namespace
