// Packing a directory through the packer's library, and reading the container back with its reader.
#include "packer/pack_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "packer/container_writer.h"
#include "packer/entry_names.h"
#include "packer/files.h"
#include "packer/inspect_container.h"
#include "packer/make_launcher.h"
#include "tests/common/case_name.h"
#include "tests/native/packer_test_support.h"
#include "tests/native/test_containers.h"

namespace fs = std::filesystem;

namespace {
// Both helpers are static and return their result as a bool plus one error string, so a test can
// write ASSERT_TRUE(...) << error. The packed tree behind appDir() is shared by the whole suite
// and must not be changed by a test; scratch_ is new for each test and takes the output.
class PackDirectory : public ApplicationTreeSuite {
  protected:
    // Packs with a fast level; the output for the default level is covered by the program's tests.
    static bool pack(const std::vector<PackEntry>& entries, const fs::path& output, std::string& error) {
        ContainerDescription description;
        description.container.entries = entries;
        description.container.compression.level = 3;
        description.output = output;
        PackSummary summary;
        Failure failure;
        const bool made = makeContainer(description, false, summary, failure);
        // Assigned on success too: with no failure lines joined() gives "", so text left by an
        // earlier call doesn't stay in `error`.
        error = joined(failure);
        return made;
    }

    // The entries for the main program `main`, as the command names it.
    static bool collect(const fs::path& dir, const std::string& main, std::vector<PackEntry>& entries,
                        std::string& error) {
        std::u16string name;
        Failure failure;
        // The two steps report differently. makeMainProgramName writes straight to `error`, while
        // collectEntries fills `failure`, and && skips it when the name was refused.
        const bool collected =
            makeMainProgramName(main, name, error) && collectEntries(dir, name, entries, failure);
        // Only copied when there are lines. Without the check, a refused name would have its
        // message overwritten by the empty string.
        if (!failure.lines.empty()) error = joined(failure);
        return collected;
    }
};

// Without a window asked for, the window holds the whole record stream up to the default limit, and
// one asked for is taken as it is.
TEST(WindowLog, IsTheSmallestHoldingTheStreamUpToTheLimitUnlessAskedFor) {
    struct Case {
        int asked;
        uint64_t streamBytes;
        int expected;
    };
    // With nothing asked for (0), the result is the exponent of the smallest power of two that
    // holds the stream, kept between zstd's minimum and kDefaultWindowLogLimit: 2^20 bytes give
    // 20, and one byte more gives 21. 86 MiB lies between 2^26 and 2^27 and already ends at the
    // limit. The last two rows ask for a window, which is kept although 27 is far more than 1000
    // bytes need and 12 far less than 86 MiB needs.
    const Case cases[] = {
        {0, 0, ZSTD_WINDOWLOG_MIN},
        {0, 1000, ZSTD_WINDOWLOG_MIN},
        {0, (uint64_t(1) << 20), 20},
        {0, (uint64_t(1) << 20) + 1, 21},
        {0, uint64_t(1) << kDefaultWindowLogLimit, kDefaultWindowLogLimit},
        {0, uint64_t(86) << 20, kDefaultWindowLogLimit},
        {0, uint64_t(1) << 40, kDefaultWindowLogLimit},
        {27, 1000, 27},
        {12, uint64_t(86) << 20, 12},
    };
    for (const Case& c : cases) {
        CompressionSettings settings;
        settings.windowLog = c.asked;
        // The streamed values name the failing row, since all rows run in one test.
        EXPECT_EQ(windowLogFor(settings, c.streamBytes), c.expected) << c.asked << " " << c.streamBytes;
    }
}

TEST(PackTree, IsListedInByteOrderOfItsPaths) {
    const std::vector<TreeFile> tree = packedApplicationTree();
    std::vector<std::string> rest;
    // Starts at 1 because the main program, "bin/app.exe", leads the list out of order.
    // std::string compares its bytes as unsigned, so names beyond ASCII (first byte 0xC3 or 0xE6)
    // sort after "~" (0x7E).
    for (size_t i = 1; i < tree.size(); ++i) rest.push_back(tree[i].path);
    EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end()));
}

TEST_F(PackDirectory, CollectsTheMainProgramFirstThenByteOrder) {
    std::vector<PackEntry> entries;
    std::string error;
    ASSERT_TRUE(collect(appDir(), "bin/app.exe", entries, error)) << error;
    const std::vector<TreeFile> expected = packedApplicationTree();
    // An assertion rather than an expectation: the loop below indexes `expected` by the positions
    // in `entries`.
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        // Each name is checked in both forms: as the "/" path that users see, and as the stored
        // UTF-16 name with "\" between its parts.
        EXPECT_EQ(displayName(entries[i].name), expected[i].path) << i;
        EXPECT_TRUE(entries[i].name == expected[i].entry) << i;
        EXPECT_EQ(entries[i].size, expected[i].content.size()) << expected[i].path;
    }
}

// One choice of main program: `name` becomes part of the test's name, and `path` is written with
// "/", as in TreeFile::path.
struct MainCase {
    const char* name;
    const char* path;
};

// gtest prints parameters through this operator; without it, a failure would show the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& out, const MainCase& c) {
    return out << c.name;
}

// The rows cover the places a main program can come from. "Zeta.txt" is already first in byte
// order, "~tilde.txt" is the last ASCII name, and the CJK path is the last of all. "a/b.txt" sorts
// before "a0.txt" by "/" (0x2F) but would sort after it by "\" (0x5C). "linked/deep/leaf.txt" is
// reached only through the link to "dir/sub".
const MainCase kMainCases[] = {
    {"InADirectory", "bin/app.exe"},   {"FirstAnyway", "Zeta.txt"},
    {"LastAscii", "~tilde.txt"},       {"LastOfAll", "\xE6\x97\xA5\xE6\x9C\xAC/\xE8\xAA\x9E.txt"},
    {"SeparatorSensitive", "a/b.txt"}, {"BehindADirectoryLink", "linked/deep/leaf.txt"},
};

// Inherits the fixture and adds only the parameter interface, so the suite's shared tree and the
// helpers remain available.
class MainProgramChoice : public PackDirectory, public testing::WithParamInterface<MainCase> {};

TEST_P(MainProgramChoice, MovesOnlyTheMainProgramToTheFront) {
    const std::string main = GetParam().path;
    std::vector<PackEntry> entries;
    std::string error;
    ASSERT_TRUE(collect(appDir(), main, entries, error)) << error;
    // The expected list is built from paths alone: the chosen main program first, then every other
    // path of the tree once.
    std::vector<std::string> expected = {main};
    for (const TreeFile& file : packedApplicationTree()) {
        if (file.path != main) expected.push_back(file.path);
    }
    // Sorting is needed because packedApplicationTree() has "bin/app.exe" in front. When another
    // file is the main program, it must go back to its place between "big.bin" and
    // "dir/sub/deep/leaf.txt". Position 0 is left out of the sort.
    std::sort(expected.begin() + 1, expected.end());
    std::vector<std::string> got;
    for (const PackEntry& entry : entries) got.push_back(displayName(entry.name));
    EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Mains, MainProgramChoice, testing::ValuesIn(kMainCases), CaseName());

TEST_F(PackDirectory, ContainerReadsBackWithNamesSizesAndChecksums) {
    std::vector<PackEntry> entries;
    std::string error;
    ASSERT_TRUE(collect(appDir(), "bin/app.exe", entries, error)) << error;
    const fs::path output = scratch_ / "app.container";
    ASSERT_TRUE(pack(entries, output, error)) << error;
    // A successful run must leave nothing ending in ".partial" beside the output.
    EXPECT_TRUE(partialFiles(scratch_.path()).empty());

    std::vector<unsigned char> bytes;
    ASSERT_TRUE(readWholeFile(output.string(), bytes, error)) << error;
    // Starts at 1, a wrong value, so that the check for 0 below passes only if locateBlob really
    // sets it.
    uint64_t offset = 1, length = 0;
    ASSERT_TRUE(locateBlob(bytes, offset, length));
    EXPECT_EQ(offset, 0u);
    // The blob spans the whole file, from offset 0 to its last byte: makeContainer writes the
    // container alone.
    EXPECT_EQ(length, bytes.size());
    EXPECT_EQ(length % 8, 0u);
    ContainerListing listing;
    ASSERT_TRUE(readContainer(bytes, offset, length, listing, error)) << error;

    const std::vector<TreeFile> expected = packedApplicationTree();
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(listing.entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const ListedEntry& entry = listing.entries[i];
        // Adds the path to each failure message within this iteration.
        SCOPED_TRACE(expected[i].path);
        EXPECT_TRUE(entry.name == expected[i].entry);
        EXPECT_EQ(entry.size, expected[i].content.size());
        // The expected value comes from zlib through expectedChecksum(), so the comparison doesn't
        // rest on the packer's own computation. The second checksum in the listing must agree with
        // the stored one.
        EXPECT_EQ(entry.storedChecksum, expectedChecksum(expected[i].content));
        EXPECT_EQ(entry.dataChecksum, entry.storedChecksum);
    }
}

// 0 means "no readable file" to the launcher, so content whose CRC-32 is 0 is stored as 1, and so is an
// empty file.
TEST_F(PackDirectory, ZeroCrcIsStoredAsOne) {
    uint32_t checksum = 0;
    std::string error;
    ASSERT_TRUE(storedFileChecksum(appDir() / "zero-crc.bin", checksum, error)) << error;
    EXPECT_EQ(checksum, 1u);
    ASSERT_TRUE(storedFileChecksum(appDir() / "empty.dat", checksum, error)) << error;
    EXPECT_EQ(checksum, 1u);
    // The counterpart to the two special files: a checksum other than 0 has to come through
    // unchanged.
    ASSERT_TRUE(storedFileChecksum(appDir() / "a.txt", checksum, error)) << error;
    EXPECT_EQ(checksum, 0x9F606EECu);  // CRC-32 of "alpha\n"
}

TEST_F(PackDirectory, AnExistingOutputIsReplacedWhole) {
    std::vector<PackEntry> entries;
    std::string error;
    ASSERT_TRUE(collect(appDir(), "a.txt", entries, error)) << error;
    const fs::path output = scratch_ / "app.container";
    // The old output is 1 MiB, while the tree holds only about 210 KB before compression. If the
    // file were overwritten in place without being cut, old bytes would remain at its end.
    writeFile(output, std::string(1 << 20, 'x'));
    ASSERT_TRUE(pack(entries, output, error)) << error;
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(readWholeFile(output.string(), bytes, error));
    uint64_t offset = 0, length = 0;
    ASSERT_TRUE(locateBlob(bytes, offset, length));
    // A blob as long as the file means that no old "x" is left before or after it.
    EXPECT_EQ(length, bytes.size());
}

TEST_F(PackDirectory, FileThatCannotBeReadLeavesNoOutput) {
    // The superuser can read a file whatever its permission bits say, so packing would succeed and
    // the test would fail for no reason.
    if (geteuid() == 0) GTEST_SKIP() << "file permissions don't bind the superuser";
    // Uses its own directory, because locking a file in the shared tree would break the suite's
    // other tests.
    TempDir app;
    writeFile(app / "app.exe", "main");
    writeFile(app / "locked.bin", "secret");
    // Deleting a file needs write access to its directory, not to the file, so TempDir can still
    // remove it.
    fs::permissions(app / "locked.bin", fs::perms::none);
    std::vector<PackEntry> entries;
    std::string error;
    // Collecting must succeed although the file is locked: it is the packing that has to meet the
    // error.
    ASSERT_TRUE(collect(app.path(), "app.exe", entries, error)) << error;
    const fs::path output = scratch_ / "out.container";
    EXPECT_FALSE(pack(entries, output, error));
    EXPECT_NE(error.find("locked.bin"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(output));
    // Checked apart from the output itself, since the data could also have been left under the
    // partial name.
    EXPECT_TRUE(partialFiles(scratch_.path()).empty());
}

// The compressor is given up half-way, on an early return: the output and its partial file go.
TEST_F(PackDirectory, FileGoneBeforePackingLeavesNoOutput) {
    TempDir app;
    writeFile(app / "app.exe", "main");
    writeFile(app / "gone.bin", "soon gone");
    std::vector<PackEntry> entries;
    std::string error;
    ASSERT_TRUE(collect(app.path(), "app.exe", entries, error)) << error;
    // Removed after collecting and before packing, so `entries` still names a file that no longer
    // exists.
    fs::remove(app / "gone.bin");
    const fs::path output = scratch_ / "out.container";
    EXPECT_FALSE(pack(entries, output, error));
    // The message has to quote the full path in the source directory, not just the entry name.
    EXPECT_NE(error.find("cannot read '" + (app / "gone.bin").string() + "'"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(partialFiles(scratch_.path()).empty());
}

TEST_F(PackDirectory, ReadWholeFileGivesTheSystemsReason) {
    std::vector<unsigned char> bytes;
    std::string error;
    const std::string path = (scratch_ / "missing \u00e9t\u00e9.bin").string();
    EXPECT_FALSE(readWholeFile(path, bytes, error));
    // The error is the system's text alone, without the path; the caller adds the file name where
    // it wants one.
    EXPECT_EQ(error, "No such file or directory");
    // The second half shows that the accented name itself is no obstacle: the same kind of path
    // reads back once the file exists.
    writeFile(scratch_ / "\u00e9t\u00e9.bin", "summer");
    ASSERT_TRUE(readWholeFile((scratch_ / "\u00e9t\u00e9.bin").string(), bytes, error)) << error;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "summer");
}

// --- Containers the listing refuses ---------------------------------------------------------------------

struct ListingCase {
    const char* name;
    std::vector<TestRecord> records;
    // False leaves out the terminator that closes the record stream.
    bool terminated;
    const char* error;  // nullptr: listed
};

std::ostream& operator<<(std::ostream& out, const ListingCase& c) {
    return out << c.name;
}

// The limit on names is tested on both sides: 1023 units are listed and 1024 are refused with a
// message of their own. A missing terminator and a size beyond the data both end in the same
// message, because either way the stream runs out early. A container with only the terminator is
// valid and lists no entries.
const ListingCase kListingCases[] = {
    {"Whole", {{u"app.exe", "main", 7}, {u"d\\x.bin", "x", 8}}, true, nullptr},
    {"OnlyTheTerminator", {}, true, nullptr},
    {"WithoutTerminator", {{u"app.exe", "main", 7}}, false, "the record stream ends before its terminator"},
    {"SizeBeyondTheData", {{u"app.exe", "main", 7, 3}}, true, "the record stream ends before its terminator"},
    {"NameOf1023Units", {{std::u16string(1023, u'n'), "x", 1}}, true, nullptr},
    {"NameOf1024Units",
     {{std::u16string(1024, u'n'), "x", 1}},
     true,
     "an entry name is longer than 1023 units"},
};

class Listing : public testing::TestWithParam<ListingCase> {};

TEST_P(Listing, ReadsOrNamesWhatIsWrong) {
    const ListingCase& c = GetParam();
    const std::string blob = writtenContainer(c.records, c.terminated);
    const std::vector<unsigned char> bytes(blob.begin(), blob.end());
    uint64_t offset = 0, length = 0;
    // The blob must be found in the refused rows too: their fault lies in the record stream, and
    // readContainer is the one to report it.
    ASSERT_TRUE(locateBlob(bytes, offset, length));
    ContainerListing listing;
    std::string error;
    const bool listed = readContainer(bytes, offset, length, listing, error);
    if (c.error == nullptr) {
        ASSERT_TRUE(listed) << error;
        ASSERT_EQ(listing.entries.size(), c.records.size());
        for (size_t i = 0; i < c.records.size(); ++i) {
            EXPECT_TRUE(listing.entries[i].name == c.records[i].name);
            EXPECT_EQ(listing.entries[i].size, c.records[i].data.size());
            EXPECT_EQ(listing.entries[i].storedChecksum, c.records[i].checksum);
        }
    } else {
        EXPECT_FALSE(listed);
        // Compares the text, not the pointer, and exactly: no prefix or newline is allowed around
        // the message.
        EXPECT_EQ(error, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, Listing, testing::ValuesIn(kListingCases), CaseName());
}  // namespace
