// tarvos-onefile pack and list, run as the build runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/case_name.h"
#include "tests/native/packer_test_support.h"

namespace fs = std::filesystem;

namespace {
// Drives pack and list through runPacker and judges them by exit status, printed text and the
// files left behind. Tests on the shared tree pack it into a scratch path and then list, compare
// or damage the result, while each refusal case gets fresh directories of its own. Status 1 stands
// for files and paths that can't be used, status 2 for a wrong command line. ListDamaged packs
// once for its whole suite and lets every case spoil its own copy.
struct ListedLine {
    uint64_t size;
    uint32_t checksum;
    std::string name;
};

// The entry lines of `list`: the size in 14 columns, the stored checksum in 8 hex digits, the name;
// between a heading and the totals.
std::vector<ListedLine> parseListing(const std::string& out) {
    std::vector<ListedLine> lines;
    std::istringstream in(out);
    std::string line;
    // Skips everything up to and including the heading. If there is none, the stream is used up
    // here and the result is empty, which the caller's size check reports.
    while (std::getline(in, line) && line.find("checksum  name") == std::string::npos) {
    }
    while (std::getline(in, line)) {
        // The columns add up to 14 + 2 + 8 + 2 = 26 characters before the name, so 27 is the
        // shortest line with a name in it. The first line that doesn't fit ends the entries.
        if (line.size() < 27 || line.compare(14, 2, "  ") != 0 || line.compare(24, 2, "  ") != 0) break;
        const std::string hex = line.substr(16, 8);
        // A line of totals could have blanks in the right columns by chance. Checking the digits
        // first ends the list there, where stoul might otherwise throw or read half a word.
        if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) break;
        // stoull skips the blanks in front of a right-aligned size.
        lines.push_back({std::stoull(line.substr(0, 14)), static_cast<uint32_t>(std::stoul(hex, nullptr, 16)),
                         line.substr(26)});
    }
    return lines;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The shared tree, named as the command line names it.
class PackProgram : public ApplicationTreeSuite {
  protected:
    // Hides the base's function of the same name to return a string, which the argument lists of
    // runPacker take.
    static std::string appDir() { return ApplicationTreeSuite::appDir().string(); }
};

TEST_F(PackProgram, ListShowsWhatWasPacked) {
    const std::string output = (scratch_ / "app.container").string();
    const ProgramRun pack = runPacker({"pack", "-q", appDir(), "bin/app.exe", output});
    ASSERT_EQ(pack.status, 0) << pack.err;
    EXPECT_EQ(pack.out, "");
    const ProgramRun list = runPacker({"list", output});
    ASSERT_EQ(list.status, 0) << list.err;

    const std::vector<ListedLine> lines = parseListing(list.out);
    const std::vector<TreeFile> expected = packedApplicationTree();
    // Must hold before the loop, which indexes both lists. Entries are compared by position, so
    // their order in the container is checked too.
    ASSERT_EQ(lines.size(), expected.size()) << list.out;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(lines[i].name, expected[i].path);
        EXPECT_EQ(lines[i].size, expected[i].content.size());
        EXPECT_EQ(lines[i].checksum, expectedChecksum(expected[i].content));
    }
    EXPECT_TRUE(contains(list.out, std::to_string(expected.size()) + " entries")) << list.out;
}

TEST_F(PackProgram, SummaryLineUnlessQuiet) {
    const ProgramRun pack = runPacker({"pack", appDir(), "bin/app.exe", (scratch_ / "c").string()});
    ASSERT_EQ(pack.status, 0) << pack.err;
    EXPECT_TRUE(
        contains(pack.out, "tarvos-onefile: " + std::to_string(packedApplicationTree().size()) + " entries"))
        << pack.out;
}

// Nothing that changes between two runs, such as the time or the output's own name, may get into
// the container.
TEST_F(PackProgram, SameInputGivesTheSameBytes) {
    const std::string first = (scratch_ / "first").string(), second = (scratch_ / "second").string();
    ASSERT_EQ(runPacker({"pack", "-q", appDir(), "bin/app.exe", first}).status, 0);
    ASSERT_EQ(runPacker({"pack", "-q", appDir(), "bin/app.exe", second}).status, 0);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files on a mismatch.
    EXPECT_TRUE(readFile(first) == readFile(second));
}

// --- Refusals of pack ------------------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    // Runs after app.exe has been written, and adds to the application directory, or removes it,
    // to cause the one fault the case is about.
    std::function<void(const fs::path& app, const fs::path& outside)> prepare;
    const char* mainProgram;
    std::vector<std::string> mentions;  // "{app}" stands for the application directory
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) {
    return out << c.name;
}

// 1024 units in components that Linux can hold.
std::string longPath() {
    std::string path;
    // Five components of 200 letters and a slash make 1005 units, and the 19 letters added below
    // make 1024, one more than the packer accepts. Each component stays under the 255 bytes Linux
    // allows for a name.
    for (int i = 0; i < 5; ++i) path += std::string(200, static_cast<char>('d' + i)) + "/";
    return path + std::string(19, 'z');
}

// For cases where the name matters and the content doesn't. Paths such as "bin/x" rely on
// writeFile to make the directories above the file.
void file(const fs::path& path) {
    writeFile(path, "x");
}

// The cases rely on a Linux file system, which takes names that Windows would refuse or merge.
// Quoted paths pin how the packer prints them: a byte that isn't UTF-8 appears as an escape, \xe9,
// and not raw.
const RefusalCase kRefusalCases[] = {
    {"MissingMainProgram",
     [](const fs::path&, const fs::path&) {},
     "missing.exe",
     {"main program 'missing.exe' not found"}},
    {"MainProgramIsADirectory",
     [](const fs::path& app, const fs::path&) { file(app / "bin/x"); },
     "bin",
     {"main program 'bin' is a directory in '{app}', not a program"}},
    {"ForbiddenCharacter",
     [](const fs::path& app, const fs::path&) { file(app / "what?.txt"); },
     "app.exe",
     {"'{app}/what?.txt'", "'?'"}},
    {"TrailingDot",
     [](const fs::path& app, const fs::path&) { file(app / "notes."); },
     "app.exe",
     {"'{app}/notes.'", "'notes.' ends in a dot, which Windows drops from names"}},
    {"DeviceName",
     [](const fs::path& app, const fs::path&) { file(app / "sub/NUL.txt"); },
     "app.exe",
     {"'{app}/sub/NUL.txt'", "'NUL.txt' is taken by Windows for its device NUL"}},
    {"BackslashInName",
     [](const fs::path& app, const fs::path&) { file(app / "back\\slash"); },
     "app.exe",
     {"'{app}/back\\slash'", "'\\'"}},
    {"NotUtf8",
     [](const fs::path& app, const fs::path&) { file(app / "caf\xE9.txt"); },
     "app.exe",
     {"'{app}/caf\\xe9.txt'", "not valid UTF-8"}},
    {"NameTooLong",
     [](const fs::path& app, const fs::path&) { file(app / longPath()); },
     "app.exe",
     {"'{app}/" + longPath() + "'", "longer than 1023 UTF-16 units"}},
    {"FilesDifferInCase",
     [](const fs::path& app, const fs::path&) {
         // Both files can exist side by side here because the file system tells case apart. On
         // Windows the second would overwrite the first when unpacked.
         file(app / "readme.txt");
         file(app / "README.txt");
     },
     "app.exe",
     {"'README.txt' and 'readme.txt' would be the same file"}},
    {"FileAndDirectoryDifferInCase",
     [](const fs::path& app, const fs::path&) {
         // One is a file and the other a directory, so the clash lies between a file's name and
         // the first component of another file's path. The message says "path" here, not "file".
         file(app / "lib");
         file(app / "LIB/x.dll");
     },
     "app.exe",
     {"'LIB' and 'lib' would be the same path"}},
    {"SymlinkToFileOutside",
     [](const fs::path& app, const fs::path& outside) {
         // The target has to exist. Otherwise the link would lead nowhere and the case would test
         // a different refusal.
         file(outside / "secret.txt");
         fs::create_symlink(outside / "secret.txt", app / "escape.txt");
     },
     "app.exe",
     {"'{app}/escape.txt'", "leads out of the application directory"}},
    {"RelativeSymlinkOutside",
     [](const fs::path& app, const fs::path&) {
         fs::create_directories(app / "sub");
         // A relative target counts from the link's own directory: from app/sub, the first ".."
         // reaches app and the second its parent, which is outside.
         fs::create_directory_symlink("../..", app / "sub/up2");
     },
     "app.exe",
     {"'{app}/sub/up2'", "leads out of the application directory"}},
    {"SymlinkToDirectoryOutside",
     [](const fs::path& app, const fs::path& outside) {
         file(outside / "inside.txt");
         fs::create_directory_symlink(outside, app / "data");
     },
     "app.exe",
     {"'{app}/data'", "leads out of the application directory"}},
    {"SymlinkLoop",
     [](const fs::path& app, const fs::path&) {
         fs::create_directories(app / "sub");
         // Here ".." is the application directory itself, still inside, but following it would
         // find sub/up again, and so on without end.
         fs::create_directory_symlink("..", app / "sub/up");
     },
     "app.exe",
     {"'{app}/sub/up'", "makes a loop"}},
    {"SymlinkToTheDirectoryItself",
     [](const fs::path& app, const fs::path&) { fs::create_directory_symlink(".", app / "here"); },
     "app.exe",
     {"'{app}/here'", "makes a loop"}},
    {"SymlinkToItself",
     [](const fs::path& app, const fs::path&) { fs::create_symlink("self", app / "self"); },
     "app.exe",
     {"'{app}/self'", "makes a loop"}},
    {"DanglingSymlink",
     [](const fs::path& app, const fs::path&) { fs::create_symlink("gone", app / "dangling"); },
     "app.exe",
     {"'{app}/dangling'", "leads nowhere"}},
    {"Fifo",
     [](const fs::path& app, const fs::path&) { ASSERT_EQ(mkfifo((app / "pipe").c_str(), 0600), 0); },
     "app.exe",
     {"'{app}/pipe'", "not a regular file or directory"}},
    {"MissingApplicationDirectory",
     [](const fs::path& app, const fs::path&) { fs::remove_all(app); },
     "app.exe",
     {"application directory '{app}' not found"}},
};

// The plain tests below use the same suite name. They don't clash with this fixture, since the
// instantiated suite carries the prefix "Inputs/".
class PackRefusal : public testing::TestWithParam<RefusalCase> {};

// Replaces the first "{app}" and no more, which is enough because no mention holds two. The 5 is
// the length of that marker.
std::string withApp(std::string text, const std::string& app) {
    const size_t at = text.find("{app}");
    return at == std::string::npos ? text : text.replace(at, 5, app);
}

TEST_P(PackRefusal, NamesTheFileAndLeavesNoOutput) {
    const RefusalCase& c = GetParam();
    // The output gets a directory of its own, apart from the tree being packed, so that anything
    // left in it comes from the packer.
    TempDir app, outside, out;
    // Written before prepare, so that in most cases the main program is there and the prepared
    // fault is the one that gets reported.
    writeFile(app / "app.exe", "main");
    c.prepare(app.path(), outside.path());
    const fs::path output = out / "app.container";
    const ProgramRun run = runPacker({"pack", "-q", app.path().string(), c.mainProgram, output.string()});
    EXPECT_EQ(run.status, 1);
    // rfind with position 0 can match at the start alone, so this asks whether the message begins
    // with the program's name.
    EXPECT_EQ(run.err.rfind("tarvos-onefile: ", 0), 0u) << run.err;
    for (const std::string& mention : c.mentions) {
        EXPECT_TRUE(contains(run.err, withApp(mention, app.path().string())))
            << mention << "\nin: " << run.err;
    }
    EXPECT_FALSE(fs::exists(output));
    // A refusal may come after writing has begun, so it isn't enough that the final name is
    // missing: the temporary file must be gone as well.
    EXPECT_TRUE(partialFiles(out.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Inputs, PackRefusal, testing::ValuesIn(kRefusalCases), CaseName());

TEST(PackRefusal, UnreadableFile) {
    // The superuser can read the file whatever its mode, so packing would succeed and the test
    // would fail for no good reason.
    if (geteuid() == 0) GTEST_SKIP() << "file permissions don't bind the superuser";
    TempDir app, out;
    writeFile(app / "app.exe", "main");
    writeFile(app / "locked.bin", "secret");
    fs::permissions(app / "locked.bin", fs::perms::none);
    const fs::path output = out / "app.container";
    const ProgramRun run = runPacker({"pack", "-q", app.path().string(), "app.exe", output.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, (app / "locked.bin").string())) << run.err;
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(partialFiles(out.path()).empty());
}

// The container is complete but can't take its name: the temporary file goes away again.
TEST(PackRefusal, OutputThatIsADirectory) {
    TempDir app, out;
    writeFile(app / "app.exe", "main");
    // Creates app.container as a directory with a file in it. That file later shows that the
    // failed run left the directory as it was.
    writeFile(out / "app.container/keep", "x");
    const fs::path output = out / "app.container";
    const ProgramRun run = runPacker({"pack", "-q", app.path().string(), "app.exe", output.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "'" + output.string() + "'")) << run.err;
    EXPECT_TRUE(fs::exists(output / "keep"));
    EXPECT_TRUE(partialFiles(out.path()).empty());
}

TEST(PackRefusal, OutputInAMissingDirectory) {
    TempDir app, out;
    writeFile(app / "app.exe", "main");
    const fs::path output = out / "no/such/app.container";
    const ProgramRun run = runPacker({"pack", "-q", app.path().string(), "app.exe", output.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "output directory '" + (out / "no/such").string() + "' not found"))
        << run.err;
    // Looks at the topmost missing directory, so that a packer which creates even part of the
    // output path is caught.
    EXPECT_FALSE(fs::exists(out / "no"));
}

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* mention;
};

std::ostream& operator<<(std::ostream& out, const UsageCase& c) {
    return out << c.name;
}

// The numbers lie just past their limits: 23 where 22 is the highest level, 28 where 27 is the
// largest window, 0 where one thread is the least. "9x" shows that a number followed by other text
// isn't read as 9. OptionWithoutValue puts the option last, where no argument is left to serve as
// its value.
const UsageCase kUsageCases[] = {
    {"NoArguments", {}, "expected APP_DIR, MAIN and OUTPUT.exe"},
    {"UnknownCommand", {"unpack"}, "expected APP_DIR, MAIN and OUTPUT.exe"},
    {"PackTooFewArguments", {"pack", "dir", "main"}, "pack needs APP_DIR, MAIN and OUTPUT"},
    {"UnknownOption", {"pack", "--fast", "dir", "main", "out"}, "unknown option '--fast'"},
    {"LevelTooHigh",
     {"pack", "--level", "23", "dir", "main", "out"},
     "--level must be a number from 1 to 22"},
    {"LevelNotANumber", {"pack", "--level", "9x", "dir", "main", "out"}, "not '9x'"},
    {"WindowTooLarge", {"pack", "--window-log", "28", "dir", "main", "out"}, "from 10 to 27"},
    {"ThreadsZero", {"pack", "--threads", "0", "dir", "main", "out"}, "from 1 to 256"},
    {"OptionWithoutValue", {"pack", "dir", "main", "out", "--level"}, "--level needs a value"},
    {"ListWithoutFile", {"list"}, "list needs exactly one FILE"},
};

class PackUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(PackUsage, IsRefusedWithStatus2) {
    const ProgramRun run = runPacker(GetParam().arguments);
    // The cases never create "dir" or "main". Status 2 instead of 1 shows that the command line is
    // judged before any path is looked up.
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, GetParam().mention)) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Arguments, PackUsage, testing::ValuesIn(kUsageCases), CaseName());

// --- list of damaged containers ----------------------------------------------------------------------------

struct DamageCase {
    const char* name;
    std::function<void(std::string& bytes)> damage;
    const char* mention;
};

std::ostream& operator<<(std::ostream& out, const DamageCase& c) {
    return out << c.name;
}

// Toggles a single bit, so the byte is sure to change while the length stays the same. The
// position must lie within the text.
void flip(std::string& bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
}

// Reads the last eight bytes as a little-endian number, starting with the highest: if they are 05
// 01 and six zeros, the result is 0x0105, or 261. The text must hold at least eight bytes.
uint64_t closingCount(const std::string& bytes) {
    uint64_t count = 0;
    for (int i = 7; i >= 0; --i) count = count << 8 | static_cast<unsigned char>(bytes[bytes.size() - 8 + i]);
    return count;
}

// The place of the damage decides which check speaks up. A flip near the start stops the decoding,
// while one in the middle still decodes and shows up as a single entry whose checksum differs.
// CutBeforeTheClosingCount takes the count's own value as the length to keep. Offsets such as 100
// or half the size depend on how the shared tree packs, so a change to that tree can move a flip
// into another part and alter the expected message.
const DamageCase kDamageCases[] = {
    {"Empty", [](std::string& bytes) { bytes.clear(); }, "holds no container"},
    {"FlippedSignature", [](std::string& bytes) { flip(bytes, 0); }, "holds no container"},
    {"FlippedFrameMagic", [](std::string& bytes) { flip(bytes, 3); }, "the frame header is damaged"},
    {"FlippedInTheFirstEntry", [](std::string& bytes) { flip(bytes, 100); }, "the frame does not decode"},
    {"FlippedInTheMiddle", [](std::string& bytes) { flip(bytes, bytes.size() / 2); },
     "1 entry with a stored checksum that differs from the data"},
    {"FlippedInTheClosingCount", [](std::string& bytes) { flip(bytes, bytes.size() - 8); },
     "the closing count"},
    {"CutInHalf", [](std::string& bytes) { bytes.resize(bytes.size() / 2); }, "the frame is cut short"},
    {"CutInTheLastBlock", [](std::string& bytes) { bytes.resize(bytes.size() - 40); },
     "the frame is cut short"},
    {"CutBeforeTheClosingCount", [](std::string& bytes) { bytes.resize(closingCount(bytes)); },
     "the closing count"},
    {"LastByteMissing", [](std::string& bytes) { bytes.pop_back(); }, "the closing count"},
};

class ListDamaged : public PackProgram, public testing::WithParamInterface<DamageCase> {
  protected:
    // Hides the base's static function of the same name, so the base has to be called by hand, and
    // first, because the packing below needs its tree.
    static void SetUpTestSuite() {
        PackProgram::SetUpTestSuite();
        TempDir out;
        const std::string output = (out / "good").string();
        ASSERT_EQ(runPacker({"pack", "-q", appDir(), "bin/app.exe", output}).status, 0);
        // Keeps the container in memory, as the directory it was written to belongs to this
        // function alone.
        good_ = new std::string(readFile(output));
    }
    // Undoes the setup in reverse order. If packing failed, good_ is still null, and deleting null
    // does nothing.
    static void TearDownTestSuite() {
        delete good_;
        good_ = nullptr;
        PackProgram::TearDownTestSuite();
    }
    static std::string* good_;
};

std::string* ListDamaged::good_ = nullptr;

TEST_P(ListDamaged, FailsNamingTheFile) {
    // Works on a copy, so that one case's damage doesn't reach the next.
    std::string bytes = *good_;
    GetParam().damage(bytes);
    const fs::path damaged = scratch_ / "damaged.container";
    writeFile(damaged, bytes);
    const ProgramRun run = runPacker({"list", damaged.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "'" + damaged.string() + "'")) << run.err;
    EXPECT_TRUE(contains(run.err, GetParam().mention)) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Damage, ListDamaged, testing::ValuesIn(kDamageCases), CaseName());

// A launcher's container is where its settings area says, never wherever its signature turns up.
TEST_F(PackProgram, ListDoesNotSearchOtherBytesForAContainer) {
    const std::string output = (scratch_ / "app.container").string();
    ASSERT_EQ(runPacker({"pack", "-q", appDir(), "bin/app.exe", output}).status, 0);
    // A complete, undamaged container sits between other bytes in a file that starts like a
    // program. A search for the signature would find it, and list must still say that the file
    // holds no container.
    const std::string bytes = "MZ" + noiseBytes(5000, 7) + readFile(output) + noiseBytes(300, 8);
    writeFile(scratch_ / "launcher.exe", bytes);
    const ProgramRun list = runPacker({"list", (scratch_ / "launcher.exe").string()});
    EXPECT_EQ(list.status, 1);
    EXPECT_TRUE(contains(list.err, "holds no container")) << list.err;
}

// An existing container is replaced; any other file only with --force.
TEST_F(PackProgram, ReplacesOnlyAContainerUnlessForced) {
    const std::string output = (scratch_ / "app.container").string();
    ASSERT_EQ(runPacker({"pack", "-q", appDir(), "bin/app.exe", output}).status, 0);
    // The same command again: the output now exists, but it is a container, so it may be replaced
    // without --force.
    ASSERT_EQ(runPacker({"pack", "-q", appDir(), "bin/app.exe", output}).status, 0);
    writeFile(scratch_ / "notes.txt", "mine");
    const std::string notes = (scratch_ / "notes.txt").string();
    const ProgramRun kept = runPacker({"pack", "-q", appDir(), "bin/app.exe", notes});
    EXPECT_EQ(kept.status, 1);
    EXPECT_TRUE(contains(kept.err, "is not a container; it is kept")) << kept.err;
    // The refusal must come before the file is touched, so its old content has to be there in
    // full.
    EXPECT_EQ(readFile(notes), "mine");
    EXPECT_EQ(runPacker({"pack", "-q", "--force", appDir(), "bin/app.exe", notes}).status, 0);
    // These three bytes open a container, which shows that --force really replaced the text and
    // didn't just return success.
    EXPECT_EQ(readFile(notes).substr(0, 3), "XQZ");
}
}  // namespace
