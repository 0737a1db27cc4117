// The stamp of an application directory, which build systems remake launchers by: it sees the files the
// packer packs, changes even right after it was taken, and is not rewritten when nothing changed.
#include "packer/app_stamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "packer/entry_names.h"
#include "packer/pack_directory.h"
#include "tests/common/case_name.h"
#include "tests/native/packer_test_support.h"

namespace fs = std::filesystem;

namespace {
std::vector<std::string> stampLines(const fs::path& appDir) {
    std::string text;
    StampTime latest;
    Failure failure;
    EXPECT_TRUE(appStampText(appDir, text, latest, failure)) << joined(failure);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The last field of each "file" line.
std::set<std::string> stampedFiles(const fs::path& appDir) {
    std::set<std::string> names;
    for (const std::string& line : stampLines(appDir)) {
        if (line.rfind("file\t", 0) == 0) names.insert(line.substr(line.rfind('\t') + 1));
    }
    return names;
}

bool update(const fs::path& appDir, const fs::path& stampFile) {
    bool rewritten = false;
    Failure failure;
    EXPECT_TRUE(updateAppStamp(appDir, stampFile, rewritten, failure)) << joined(failure);
    return rewritten;
}

TEST(AppStamp, ListsTheFilesThePackerPacks) {
    TempDir app, outside;
    makeApplicationTree(app.path());
    std::vector<PackEntry> entries;
    Failure failure;
    ASSERT_TRUE(collectEntries(app.path(), u"bin\\app.exe", entries, failure)) << joined(failure);
    std::set<std::string> packed;
    for (const PackEntry& entry : entries) packed.insert(displayName(entry.name));
    // Links the packer refuses are listed, and not followed.
    writeFile(outside / "elsewhere.txt", "outside\n");
    fs::create_directory_symlink(outside.path(), app / "out");
    fs::create_directory_symlink("..", app / "dir" / "up");

    EXPECT_EQ(stampedFiles(app.path()), packed);
    const std::vector<std::string> lines = stampLines(app.path());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "link\tout\t" + outside.path().string()), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "link\tdir/up\t.."), lines.end());
}

TEST(AppStamp, NamesCannotBreakItsLines) {
    TempDir app;
    writeFile(app / "a", "1");
    writeFile(app / "a\nfile\t1\t0.0\t0.0\tb", "2");
    writeFile(app / "back\\slash\x7f", "3");
    EXPECT_EQ(stampedFiles(app.path()),
              (std::set<std::string>{"a", "a\\x0afile\\x091\\x090.0\\x090.0\\x09b", "back\\\\slash\\x7f"}));
    EXPECT_EQ(stampLines(app.path()).size(), 4u);
}

TEST(AppStamp, IsRewrittenOnlyWhenSomethingChanged) {
    TempDir app, build;
    writeFile(app / "a.txt", "aaaa");
    const fs::path stamp = build / "app.stamp";
    EXPECT_TRUE(update(app.path(), stamp));
    const fs::file_time_type written = fs::last_write_time(stamp);
    EXPECT_FALSE(update(app.path(), stamp));
    EXPECT_EQ(fs::last_write_time(stamp), written);
    EXPECT_TRUE(partialFiles(build.path()).empty());
}

// Written within the same tick of the file system's clock as the stamp was taken, a file of the same
// size would show the same times: where time stamps are coarse (Linux before 6.13, Windows). Newer Linux
// kernels give a file whose times were just read a fine time at its next change.
TEST(AppStamp, SeesAChangeRightAfterItWasTaken) {
    TempDir app, build;
    const fs::path stamp = build / "app.stamp";
    for (int round = 0; round < 5; ++round) {
        writeFile(app / "a.txt", std::string(4, static_cast<char>('a' + round)));
        EXPECT_TRUE(update(app.path(), stamp)) << "round " << round;
    }
}

struct StampCommandCase {
    const char* name;
    std::vector<std::string> arguments;  // after "stamp"; "{app}" and "{build}" stand for directories
    int status;
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const StampCommandCase& c) {
    return out << c.name;
}

const StampCommandCase kStampCommandCases[] = {
    {"Writes", {"{app}", "{build}/app.stamp"}, 0, ""},
    {"InsideTheApplication", {"{app}", "{app}/app.stamp"}, 1, "is inside the application directory"},
    {"OverAnotherFile", {"{app}", "{build}/notes.txt"}, 1, "exists and is not a stamp; it is kept"},
    {"MissingDirectory", {"{build}/none", "{build}/app.stamp"}, 1, "application directory '"},
    {"DirectoryIsAFile", {"{app}/a.txt", "{build}/app.stamp"}, 1, "is not a directory"},
    {"OneOperand", {"{app}"}, 2, "stamp needs exactly APP_DIR and STAMP_FILE"},
    {"AnOption", {"-q", "{app}", "{build}/app.stamp"}, 2, "unknown option '-q'"},
};

class StampCommand : public testing::TestWithParam<StampCommandCase> {};

TEST_P(StampCommand, ExitsWithItsStatus) {
    const StampCommandCase& c = GetParam();
    TempDir app, build;
    writeFile(app / "a.txt", "a");
    writeFile(build / "notes.txt", "mine");
    std::vector<std::string> arguments = {"stamp"};
    for (std::string argument : c.arguments) {
        for (const auto& [name, dir] : {std::pair{"{app}", app.path()}, {"{build}", build.path()}}) {
            const size_t at = argument.find(name);
            if (at != std::string::npos) argument.replace(at, strlen(name), dir.string());
        }
        arguments.push_back(argument);
    }
    const ProgramRun run = runPacker(arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(fs::exists(build / "app.stamp"), c.status == 0);
    EXPECT_FALSE(fs::exists(app / "app.stamp"));
}

INSTANTIATE_TEST_SUITE_P(Arguments, StampCommand, testing::ValuesIn(kStampCommandCases), CaseName());
}  // namespace
