// tarvos-onefile making launchers: nothing of the user's is ever written over, a refused or interrupted
// run leaves nothing behind (and an existing output as it was), the defaults give every application a
// directory of its own, and the paths are taken as a user types them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/settings_area.h"
#include "packer/embedded_files.h"
#include "packer/launcher_description.h"
#include "packer/make_launcher.h"
#include "payload/container_hash.h"
#include "payload/entry_table.h"
#include "tests/common/case_name.h"
#include "tests/common/program_image.h"
#include "tests/native/packer_test_support.h"
#include "tests/native/test_image.h"

namespace fs = std::filesystem;

namespace {
// Runs the packer as a child process on a small application in a fresh directory, then judges it
// by exit status, message texts and the bytes left on disk. The fixture's make() supplies the
// launcher image and returns the run as it ended, so refusals go through it; made() builds on it,
// expects success and hands back the output's bytes for comparison. Two parameterized suites
// derive from the fixture and walk tables whose texts have {dir} filled in by expand(). Settings
// are checked twice, as the list and check commands print them and as raw fields at fixed offsets
// in the launcher. The last test calls the library directly and compares its bytes with the
// command's.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class MakeLauncher : public testing::Test {
  protected:
    void SetUp() override {
        const std::vector<unsigned char> image = makeTestImage();
        writeFile(dir_ / "image.exe", std::string(image.begin(), image.end()));
        writeFile(dir_ / "app" / "main.exe", programImage("main\n"));
        writeFile(dir_ / "app" / "data.txt", "data\n");
        writeFile(dir_ / "not.ico", "not an icon\n");
    }

    // The image goes in front of the caller's arguments, so a case can still pass an --image of
    // its own: MissingImage and ImageIsNotOne expect the later one to be the one used. The vector
    // is taken by value, which keeps the insertion away from the caller.
    ProgramRun make(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--image", (dir_ / "image.exe").string()});
        return runPacker(arguments);
    }

    // Makes `output` from the test's application. @return its bytes.
    std::string made(const fs::path& output, std::vector<std::string> options = {}) {
        // Appending to the options leaves them ahead of the operands, as in --force -q DIR
        // main.exe OUTPUT.
        options.insert(options.end(), {"-q", (dir_ / "app").string(), "main.exe", output.string()});
        const ProgramRun run = make(options);
        // gtest's ASSERT macros need a function returning void, so a failed run is only recorded
        // here and the caller goes on with whatever readFile gives.
        EXPECT_EQ(run.status, 0) << run.err;
        return readFile(output);
    }

    // Outputs are put beside app, not in it, because an output inside the application directory is
    // refused.
    TempDir dir_;
};

TEST_F(MakeLauncher, WritesTheOutputAndNoTemporaryFile) {
    const ProgramRun run = make({(dir_ / "app").string(), "main.exe", (dir_ / "out.exe").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(dir_ / "out.exe"));
    // Executable, as a linked program is.
    EXPECT_NE(fs::status(dir_ / "out.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(partialFiles(dir_.path()).empty());
    // Run without -q, since the summary on standard output is what is looked at: main.exe and
    // data.txt make the 2 entries.
    EXPECT_TRUE(contains(run.out, "2 entries")) << run.out;
    const ProgramRun list = runPacker({"list", (dir_ / "out.exe").string()});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(contains(list.out, "data.txt")) << list.out;
}

// A launcher this command made is replaced; anything else only with --force.
TEST_F(MakeLauncher, ReplacesOnlyItsOwnLaunchersUnlessForced) {
    // more.txt is added between the two runs, so the launchers must differ. Equal bytes would mean
    // that the second run had left the first output in place.
    const std::string first = made(dir_ / "out.exe");
    writeFile(dir_ / "app" / "more.txt", "more\n");
    const std::string second = made(dir_ / "out.exe");
    EXPECT_NE(first, second);
    EXPECT_TRUE(contains(runPacker({"list", (dir_ / "out.exe").string()}).out, "more.txt"));
    // One made by another version, whose settings area is laid out otherwise, is the command's own too.
    std::string older = second;
    const std::string marker(kSettingsMarker);
    // Only the last character of the marker changes and its length stays, so every offset behind
    // it still holds. The file must count as the command's own by the rest of the marker.
    older.replace(older.find(marker), marker.size(), marker.substr(0, marker.size() - 1) + "1");
    writeFile(dir_ / "out.exe", older);
    // Equality with the earlier bytes also needs packing to be reproducible: the same inputs and
    // options have to give the same launcher.
    EXPECT_EQ(made(dir_ / "out.exe"), second);

    // The user's own program, given as OUTPUT by mistake.
    writeFile(dir_ / "ffmpeg.exe", "MZ the user's own program");
    // Goes through make(), because made() would record the expected status 1 as a failure.
    const ProgramRun kept = make({(dir_ / "app").string(), "main.exe", (dir_ / "ffmpeg.exe").string()});
    EXPECT_EQ(kept.status, 1);
    EXPECT_TRUE(contains(kept.err, "is not a launcher made by tarvos-onefile; it is kept")) << kept.err;
    EXPECT_EQ(readFile(dir_ / "ffmpeg.exe"), "MZ the user's own program");
    made(dir_ / "ffmpeg.exe", {"--force"});
    // The old content begins with MZ as well, so this line alone would pass on an untouched file;
    // the comparison after it shows that the file was replaced.
    EXPECT_EQ(readFile(dir_ / "ffmpeg.exe").substr(0, 2), "MZ");
    EXPECT_NE(readFile(dir_ / "ffmpeg.exe"), "MZ the user's own program");
    EXPECT_TRUE(partialFiles(dir_.path()).empty());
}

// A file of the user's that happens to have a partial output's name is never opened.
TEST_F(MakeLauncher, NeverTouchesAnotherFileNamedLikeAPartialOutput) {
    writeFile(dir_ / "out.exe.partial", "the user's own notes");
    made(dir_ / "out.exe");
    EXPECT_EQ(readFile(dir_ / "out.exe.partial"), "the user's own notes");
    // The user's file matches the pattern of partial names and is therefore listed; a one-element
    // result means that the run removed its own partial file and spared this one.
    EXPECT_EQ(partialFiles(dir_.path()), std::vector<std::string>{"out.exe.partial"});
}

// Two runs onto one output write two files of their own; the last rename wins, whole.
TEST_F(MakeLauncher, ConcurrentRunsOntoOneOutputEachWriteTheirOwnFile) {
    // 40 files of 50000 bytes are 2,000,000 bytes of noise, which gives both runs enough work for
    // their writing to overlap.
    for (int i = 0; i < 40; ++i) writeFile(dir_ / "app" / ("bulk" + std::to_string(i)), noiseBytes(50000, i));
    // Each thread assigns its own element, so no lock is needed, but neither may be read for the
    // checks before join() has returned.
    ProgramRun runs[2];
    std::thread other([&] {
        runs[1] = make({"-q", (dir_ / "app").string(), "main.exe", (dir_ / "out.exe").string()});
    });
    runs[0] = make({"-q", (dir_ / "app").string(), "main.exe", (dir_ / "out.exe").string()});
    other.join();
    for (const ProgramRun& run : runs) EXPECT_EQ(run.status, 0) << run.err;
    // A file mixed from both runs would fail to list, so status 0 stands for one whole launcher.
    // Which run it came from is left open.
    EXPECT_EQ(runPacker({"list", (dir_ / "out.exe").string()}).status, 0);
    EXPECT_TRUE(partialFiles(dir_.path()).empty());
}

// The output compared with every input as they really are.
struct OutputCase {
    const char* name;
    std::vector<std::string> arguments;  // "{dir}" stands for the test's directory
    const char* message;
};

// gtest prints a parameter through this operator; without it a failure would show the bytes of the
// struct instead of the case's name.
std::ostream& operator<<(std::ostream& out, const OutputCase& c) {
    return out << c.name;
}

// Replaces every occurrence, searching from the start each time: with /tmp/t, "{dir}/app" becomes
// "/tmp/t/app". The 5 is the length of "{dir}". The directory's own path must not contain that
// text, or the loop would find it again after each replacement and never end.
std::string expand(std::string text, const fs::path& dir) {
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir.string());
    return text;
}

// The first four cases end up inside app, by a plain path, through "..", or through a linked
// directory; the others name a file that is itself an input, directly or by a link. Comparing the
// paths as text would miss most of the indirect ones. Each output ends in .exe, since another
// ending is refused earlier with a message of its own.
const OutputCase kOutputCases[] = {
    {"TheMainProgram",
     {"{dir}/app", "main.exe", "{dir}/app/main.exe"},
     "is inside the application directory"},
    {"NewFileInTheApplication", {"{dir}/app", "main.exe", "{dir}/app/sub/../MyApp.exe"}, "is inside"},
    {"ThroughDotDot", {"{dir}/app", "main.exe", "{dir}/elsewhere/../app/MyApp.exe"}, "is inside"},
    {"ThroughALinkedDirectory", {"{dir}/app", "main.exe", "{dir}/into-app/MyApp.exe"}, "is inside"},
    {"TheImage",
     {"{dir}/app", "main.exe", "{dir}/image.exe"},
     "is the launcher image '{dir}/image.exe' itself"},
    {"ALinkToTheImage", {"{dir}/app", "main.exe", "{dir}/image-link.exe"}, "is the launcher image"},
    {"AHardLinkToTheImage", {"{dir}/app", "main.exe", "{dir}/image-hard.exe"}, "is the launcher image"},
    {"TheIcon", {"--icon", "{dir}/icon.exe", "{dir}/app", "main.exe", "{dir}/icon.exe"}, "is the icon"},
    {"TheContainer", {"--container", "{dir}/c.exe", "{dir}/c.exe"}, "is the container '{dir}/c.exe' itself"},
};

// Joins the fixture with the parameter, so that a TEST_P body has both dir_ and GetParam().
class OutputAgainstInputs : public MakeLauncher, public testing::WithParamInterface<OutputCase> {};

TEST_P(OutputAgainstInputs, IsRefusedAndNothingIsWritten) {
    fs::create_directories(dir_ / "elsewhere");
    fs::create_directories(dir_ / "app" / "sub");
    fs::create_directory_symlink(dir_ / "app", dir_ / "into-app");
    fs::create_symlink(dir_ / "image.exe", dir_ / "image-link.exe");
    fs::create_hard_link(dir_ / "image.exe", dir_ / "image-hard.exe");
    writeFile(dir_ / "icon.exe", std::string(reinterpret_cast<const char*>(kDefaultIcon), kDefaultIconSize));
    writeFile(dir_ / "c.exe", readFile(dir_ / "image.exe"));
    const std::string image = readFile(dir_ / "image.exe"), icon = readFile(dir_ / "icon.exe");
    std::vector<std::string> arguments;
    for (const std::string& argument : GetParam().arguments)
        arguments.push_back(expand(argument, dir_.path()));
    const ProgramRun run = make(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, expand(GetParam().message, dir_.path()))) << run.err;
    EXPECT_EQ(readFile(dir_ / "image.exe"), image);
    EXPECT_EQ(readFile(dir_ / "icon.exe"), icon);
    EXPECT_EQ(readFile(dir_ / "app" / "main.exe"), programImage("main\n"));
    EXPECT_FALSE(fs::exists(dir_ / "app" / "MyApp.exe"));
    EXPECT_TRUE(partialFiles(dir_.path()).empty());
    EXPECT_TRUE(partialFiles(dir_ / "app").empty());
}

INSTANTIATE_TEST_SUITE_P(Make, OutputAgainstInputs, testing::ValuesIn(kOutputCases), CaseName());

// The pack command follows the same rule as making a launcher. It takes no launcher image, so the
// test does without the fixture and packs a directory of its own.
TEST(PackOutput, InsideTheApplicationDirectoryIsRefused) {
    TempDir app;
    writeFile(app / "app.exe", "main");
    const ProgramRun run =
        runPacker({"pack", "-q", app.path().string(), "app.exe", (app / "app.container").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "is inside the application directory")) << run.err;
    EXPECT_FALSE(fs::exists(app / "app.container"));
}

// What a launcher gets when the command line gives no settings.
TEST_F(MakeLauncher, DefaultsNameTheDirectoryAfterTheOutput) {
    // The product is the output's file name without .exe, here with its space kept. The company
    // stays empty, and its line in the listing ends right after the padding.
    made(dir_ / "My Tool.exe");
    const ProgramRun list = runPacker({"list", (dir_ / "My Tool.exe").string()});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(contains(list.out, "template   {CACHE_DIR}\\{PRODUCT}\\{VERSION}\n")) << list.out;
    EXPECT_TRUE(contains(list.out, "company    \n")) << list.out;
    EXPECT_TRUE(contains(list.out, "product    My Tool\n")) << list.out;
    EXPECT_TRUE(contains(list.out, "version    1.0.0.0\n")) << list.out;
    // A brace in the name stays text: it reaches the template only through {PRODUCT}.
    made(dir_ / "{TEMP}.exe");
    // {TEMP} is a placeholder that templates accept, so a name pasted into the template text would
    // be expanded at that point. The listing must show the same template as for any other name.
    const ProgramRun braces = runPacker({"list", (dir_ / "{TEMP}.exe").string()});
    EXPECT_TRUE(contains(braces.out, "product    {TEMP}\n")) << braces.out;
    EXPECT_TRUE(contains(braces.out, "template   {CACHE_DIR}\\{PRODUCT}\\{VERSION}\n")) << braces.out;
}

// Statuses: 2 for anything wrong on the command line alone, 1 for inputs and files.
struct RefusalCase {
    const char* name;
    std::vector<std::string> arguments;  // "{dir}" stands for the test's directory
    int status;
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) {
    return out << c.name;
}

const RefusalCase kRefusals[] = {
    {"OutputIsADirectory", {"{dir}/app", "main.exe", "{dir}/dir.exe"}, 1, "is a directory"},
    {"OutputDirectoryMissing", {"{dir}/app", "main.exe", "{dir}/none/out.exe"}, 1, "output directory"},
    {"BadIcon",
     {"--icon", "{dir}/not.ico", "{dir}/app", "main.exe", "{dir}/out.exe"},
     1,
     "icon '{dir}/not.ico' can't be used"},
    {"BadVersion",
     {"--app-version", "1.2", "{dir}/app", "main.exe", "{dir}/out.exe"},
     2,
     "app-version '1.2' can't be used"},
    {"BadTemplate", {"--template", "{NOPE}", "{dir}/app", "main.exe", "{dir}/out.exe"}, 2, "'{NOPE}'"},
    {"OutputADevice",
     {"{dir}/app", "main.exe", "{dir}/CON.exe"},
     2,
     "OUTPUT '{dir}/CON.exe' can't be the name of a Windows file: 'CON.exe' is taken by Windows for its "
     "device CON"},
    {"DefaultProductEndsInASpace",
     {"{dir}/app", "main.exe", "{dir}/my app .exe"},
     2,
     "the product name 'my app ' taken from OUTPUT can't be used: the template's {PRODUCT} makes it a "
     "directory name, and 'my app ' ends in a space, which Windows drops from names; give one with "
     "--product"},
    {"DeviceWithSpaceAndExtension",
     {"{dir}/app", "main.exe", "{dir}/con .exe"},
     2,
     "'con .exe' is taken by Windows for its device CON"},
    {"DefaultProductEndsInADot", {"{dir}/app", "main.exe", "{dir}/app..exe"}, 2, "taken from OUTPUT"},
    {"DefaultProductEmpty", {"{dir}/app", "main.exe", "{dir}/.exe"}, 2, "the product name ''"},
    {"MissingMain", {"{dir}/app", "none.exe", "{dir}/out.exe"}, 1, "main program 'none.exe' not found"},
    {"MainAbsolute", {"{dir}/app", "Z:\\work\\app\\main.exe", "{dir}/out.exe"}, 2, "is an absolute path"},
    {"MainAbsoluteUnix", {"{dir}/app", "{dir}/app/main.exe", "{dir}/out.exe"}, 2, "is an absolute path"},
    {"MainOutsideTheDirectory",
     {"{dir}/app", "../main.exe", "{dir}/out.exe"},
     2,
     "'..' is the directory above"},
    {"MissingAppDir",
     {"{dir}/none", "main.exe", "{dir}/out.exe"},
     1,
     "application directory '{dir}/none' not found"},
    {"AppDirIsAFile",
     {"{dir}/not.ico", "main.exe", "{dir}/out.exe"},
     1,
     "application directory '{dir}/not.ico' is not a directory"},
    {"MissingContainer",
     {"--container", "{dir}/none.container", "{dir}/out.exe"},
     1,
     "container '{dir}/none.container' not found"},
    {"MissingImage",
     {"--image", "{dir}/none.exe", "{dir}/app", "main.exe", "{dir}/out.exe"},
     1,
     "launcher image '{dir}/none.exe' not found"},
    {"ImageIsNotOne",
     {"--image", "{dir}/not.ico", "{dir}/app", "main.exe", "{dir}/out.exe"},
     1,
     "is not a launcher image"},
    {"OutputNotExe", {"{dir}/app", "main.exe", "{dir}/out.bin"}, 2, "OUTPUT must end in .exe"},
    {"TooManyWithContainer",
     {"--container", "{dir}/c", "{dir}/app", "main.exe", "{dir}/out.exe"},
     2,
     "expected OUTPUT.exe after --container"},
    {"ProgressWindowOfAConsoleLauncher",
     {"--console", "--progress-window", "{dir}/app", "main.exe", "{dir}/out.exe"},
     2,
     "--progress-window can't be used with --console"},
    {"FailureDialogOfAConsoleLauncher",
     {"--failure-dialog", "--container", "{dir}/none.container", "--console", "{dir}/out.exe"},
     2,
     "--failure-dialog can't be used with --console"},
    {"UnknownOption", {"--fast", "{dir}/app", "main.exe", "{dir}/out.exe"}, 2, "unknown option '--fast'"},
    {"LevelOutOfRange",
     {"--level", "23", "{dir}/app", "main.exe", "{dir}/out.exe"},
     2,
     "--level must be a number from 1 to 22"},
    {"ThreadsOutOfRange",
     {"--threads", "0", "{dir}/app", "main.exe", "{dir}/out.exe"},
     2,
     "--threads must be"},
    {"OptionWithoutValue",
     {"{dir}/app", "main.exe", "{dir}/out.exe", "--template"},
     2,
     "--template needs a value"},
    {"VersionWithOperands",
     {"--version", "1.2.3.4", "{dir}/app", "main.exe", "{dir}/out.exe"},
     2,
     "--version takes no other arguments"},
    {"HelpWithOperands",
     {"{dir}/app", "main.exe", "{dir}/out.exe", "--help"},
     2,
     "--help takes no other arguments"},
};

class MakeRefusal : public MakeLauncher, public testing::WithParamInterface<RefusalCase> {};

TEST_P(MakeRefusal, LeavesNothingAndKeepsAnExistingOutput) {
    // The output of the OutputIsADirectory case; its name ends in .exe so that the ending isn't
    // what is refused.
    fs::create_directory(dir_ / "dir.exe");
    // The existing output is a launcher made by the command, which it would be free to replace.
    // That it survives is therefore due to the refusal and not to the rule that protects other
    // files.
    const std::string before = made(dir_ / "out.exe");
    std::vector<std::string> arguments;
    for (const std::string& argument : GetParam().arguments)
        arguments.push_back(expand(argument, dir_.path()));
    const std::string imageBefore = readFile(dir_ / "image.exe");
    const ProgramRun run = make(arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_TRUE(contains(run.err, expand(GetParam().message, dir_.path()))) << run.err;
    // rfind with position 0 can match only at the start, so this tests for a prefix: the error
    // must open with the program's name.
    EXPECT_EQ(run.err.rfind("tarvos-onefile: ", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(dir_ / "out.exe"), before);
    EXPECT_EQ(readFile(dir_ / "image.exe"), imageBefore);
    // Only the OutputNotExe case names this file, and nothing else creates it.
    EXPECT_FALSE(fs::exists(dir_ / "out.bin"));
    EXPECT_TRUE(partialFiles(dir_.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Make, MakeRefusal, testing::ValuesIn(kRefusals), CaseName());

// MAIN as a user types it on either system.
TEST_F(MakeLauncher, MainProgramTakesEitherSeparatorAndDotComponents) {
    writeFile(dir_ / "app" / "bin" / "tool.exe", programImage("tool\n"));
    for (const char* typed : {"bin\\tool.exe", "bin/tool.exe", "./bin/tool.exe", ".\\bin\\.\\tool.exe"}) {
        SCOPED_TRACE(typed);
        const ProgramRun run = make({"-q", (dir_ / "app").string(), typed, (dir_ / "out.exe").string()});
        ASSERT_EQ(run.status, 0) << run.err;
        const ProgramRun list = runPacker({"list", (dir_ / "out.exe").string()});
        // The main program is the first entry.
        const size_t heading = list.out.find("name\n");
        ASSERT_NE(heading, std::string::npos) << list.out;
        EXPECT_EQ(list.out.substr(heading + 5).find("bin/tool.exe\n"), 26u) << list.out;
    }
}

// Every file of the directory that can't be packed is named in one run, up to a limit, then counted.
TEST_F(MakeLauncher, EveryRefusedFileIsReportedAtOnce) {
    // Gives bad100?.txt to bad124?.txt, names that Windows doesn't allow because of the question
    // mark. CON.txt, a device name even with its extension, makes 26 refusals in all.
    for (int i = 0; i < 25; ++i) writeFile(dir_ / "app" / ("bad" + std::to_string(100 + i) + "?.txt"), "x");
    writeFile(dir_ / "app" / "CON.txt", "x");
    const ProgramRun run = make({(dir_ / "app").string(), "main.exe", (dir_ / "out.exe").string()});
    EXPECT_EQ(run.status, 1);
    size_t named = 0;
    // The closing line says "can't be packed", which doesn't contain the searched words, so only
    // files named one by one are counted. With 26 refusals and 6 left over, 20 are named.
    for (size_t at = run.err.find("cannot pack"); at != std::string::npos;
         at = run.err.find("cannot pack", at + 1))
        ++named;
    EXPECT_EQ(named, kMaxNamedRefusals) << run.err;
    EXPECT_TRUE(contains(run.err, "and 6 more that can't be packed")) << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
}

// Interrupted while the launcher is written: the partial output goes, an existing output stays, and
// the command ends by the signal (a shell shows 128 + its number).
TEST_F(MakeLauncher, InterruptedRunsLeaveNothingBehind) {
    // Made before the noise is added, so a launcher finished despite the signal would differ from
    // these bytes.
    const std::string before = made(dir_ / "out.exe");
    // Incompressible data at the highest level on one thread: several seconds to be interrupted in.
    for (int i = 0; i < 8; ++i)
        writeFile(dir_ / "app" / ("noise" + std::to_string(i)), noiseBytes(2 << 20, 40 + i));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Passes --image itself, as this helper doesn't go through make(). The eight files of 2
        // MiB make 16 MiB for the single thread to compress.
        const ProgramRun run = runPackerInterrupted(
            {"--image", (dir_ / "image.exe").string(), "-q", "--level", "19", "--threads", "1",
             (dir_ / "app").string(), "main.exe", (dir_ / "out.exe").string()},
            dir_.path(), signal);
        // The process must really have been ended by the signal; an ordinary exit with status 130
        // for SIGINT is not what is compared here.
        EXPECT_EQ(run.signal, signal) << run.status << run.err;
        EXPECT_TRUE(partialFiles(dir_.path()).empty());
        EXPECT_EQ(readFile(dir_ / "out.exe"), before);
    }
}

// list and check read a launcher as the launcher reads itself: through its settings area.
TEST_F(MakeLauncher, ListAndCheckShowTheSettingsAndFindTheContainerThroughTheArea) {
    made(dir_ / "out.exe", {"--template", "{TEMP}\\x", "--company", "Co", "--product", "Prod",
                            "--app-version", "1.2.3.4", "--console"});
    for (const char* command : {"list", "check"}) {
        const ProgramRun run = runPacker({command, (dir_ / "out.exe").string()});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(contains(run.out,
                             "template   {TEMP}\\x\ncompany    Co\nproduct    Prod\nversion    1.2.3.4\n"
                             "subsystem  console\nfeatures   none\nremoval    off\ntable      2 entries\n"
                             "window     2^10 (1 KiB)\n"))
            << run.out;
        EXPECT_TRUE(contains(run.out, "main.exe")) << run.out;
    }
    const std::string good = readFile(dir_ / "out.exe");
    const size_t area = test_image::kSettingsOffset;
    struct Damage {
        const char* name;
        size_t at;
        std::string bytes;
        const char* list;   // what list says, nullptr: it lists
        const char* check;  // what check says
    };
    const Damage damages[] = {
        {"NoContainer", area + 32, std::string(4, '\0'), "its settings area names no container", nullptr},
        {"ContainerOutside", area + 32, "\xF0\xFF\xFF\x7F", "points outside the image's data", nullptr},
        {"ContainerTooLong", area + 40, "\xFF\xFF\xFF\x0F", "points outside the image's data", nullptr},
        {"UnendedVersion", area + 20532, std::string(128, 'v'), "a text of its settings area has no end",
         nullptr},
        {"TemplateRefused", area + 48, std::string("{\0N\0O\0}\0\0\0", 10), nullptr,
         "damaged.exe': --template '{NO}' read from the launcher can't be used: it uses the unknown "
         "variable"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::string bytes = good;
        bytes.replace(damage.at, damage.bytes.size(), damage.bytes);
        writeFile(dir_ / "damaged.exe", bytes);
        const ProgramRun list = runPacker({"list", (dir_ / "damaged.exe").string()});
        const ProgramRun check = runPacker({"check", (dir_ / "damaged.exe").string()});
        EXPECT_EQ(list.status, damage.list == nullptr ? 0 : 1) << list.err;
        if (damage.list != nullptr) {
            EXPECT_TRUE(contains(list.err, damage.list)) << list.err;
        }
        EXPECT_EQ(check.status, 1) << check.err;
        EXPECT_TRUE(contains(check.err, damage.check != nullptr ? damage.check : damage.list)) << check.err;
    }
}

// The setting to remove unused versions reaches the settings area; list and check show it, and check
// refuses a launcher whose days would be refused now.
TEST_F(MakeLauncher, RemovalSettingReachesTheLauncherAndItsListing) {
    const std::string bytes = made(dir_ / "out.exe", {"--remove-unused-after", "45"});
    const size_t area = test_image::kSettingsOffset;
    const auto field = [&](size_t offset) {
        return loadU32(reinterpret_cast<const unsigned char*>(bytes.data()) + area + offset);
    };
    EXPECT_EQ(field(kSettingsFeaturesOffset), kFeatureRemoveUnused);
    EXPECT_EQ(field(kSettingsRemoveAfterDaysOffset), 45u);
    for (const char* command : {"list", "check"}) {
        const ProgramRun run = runPacker({command, (dir_ / "out.exe").string()});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(contains(run.out, "\nremoval    of versions unused for 45 days\n")) << run.out;
    }
    std::string refused = bytes;
    refused.replace(area + kSettingsRemoveAfterDaysOffset, 4, std::string("\x88\x13\0\0", 4));  // 5000
    writeFile(dir_ / "refused.exe", refused);
    const ProgramRun check = runPacker({"check", (dir_ / "refused.exe").string()});
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(contains(check.err,
                         "refused.exe': --remove-unused-after '5000' read from the launcher can't be "
                         "used: it is 5000 days"))
        << check.err;
}

// The windows for starts without a console, and parallel unpacking, are bits of the features field,
// beside the removal's; list and check name them on a line of their own.
TEST_F(MakeLauncher, WindowSettingsReachTheFeaturesAndTheListing) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        uint32_t features;
        const char* listed;
    } cases[] = {
        {"Neither", {}, 0, "features   none"},
        {"ProgressWindow", {"--progress-window"}, kFeatureProgressWindow, "features   progress window"},
        {"FailureDialog", {"--failure-dialog"}, kFeatureFailureDialog, "features   failure dialog"},
        {"Both",
         {"--failure-dialog", "--progress-window"},
         kFeatureProgressWindow | kFeatureFailureDialog,
         "features   progress window, failure dialog"},
        {"BothWithRemoval",
         {"--progress-window", "--remove-unused-after", "9", "--failure-dialog"},
         kFeatureProgressWindow | kFeatureFailureDialog | kFeatureRemoveUnused,
         "features   progress window, failure dialog\nremoval    of versions unused for 9 days"},
        {"ParallelUnpack", {"--parallel-unpack"}, kFeatureParallelUnpack, "features   parallel unpack"},
        {"QuickCheck", {"--quick-check"}, kFeatureQuickCheck, "features   quick check"},
        {"QuickCheckAndWindow",
         {"--quick-check", "--progress-window"},
         kFeatureProgressWindow | kFeatureQuickCheck,
         "features   progress window, quick check"},
        {"EverySetting",
         {"--quick-check", "--parallel-unpack", "--progress-window", "--remove-unused-after", "9",
          "--failure-dialog"},
         kFeatureProgressWindow | kFeatureFailureDialog | kFeatureRemoveUnused | kFeatureParallelUnpack |
             kFeatureQuickCheck,
         "features   progress window, failure dialog, parallel unpack, quick check\nremoval    of versions "
         "unused for 9 days"},
    };
    const size_t area = test_image::kSettingsOffset;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = made(dir_ / "out.exe", c.options);
        EXPECT_EQ(
            loadU32(reinterpret_cast<const unsigned char*>(bytes.data()) + area + kSettingsFeaturesOffset),
            c.features);
        for (const char* command : {"list", "check"}) {
            const ProgramRun run = runPacker({command, (dir_ / "out.exe").string()});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(contains(run.out, "\nsubsystem  GUI\n" + std::string(c.listed) + "\n")) << run.out;
        }
    }

    // Bits this command never writes are shown as they are; a console launcher with a window's bit,
    // which the command refuses to make, is refused by check.
    std::string bytes = made(dir_ / "console.exe", {"--console"});
    bytes.replace(area + kSettingsFeaturesOffset, 4, std::string("\x03\0\0\x80", 4));
    writeFile(dir_ / "console.exe", bytes);
    const ProgramRun list = runPacker({"list", (dir_ / "console.exe").string()});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(contains(list.out, "\nfeatures   progress window, failure dialog, unknown bits 0x80000000\n"))
        << list.out;
    const ProgramRun check = runPacker({"check", (dir_ / "console.exe").string()});
    EXPECT_EQ(check.status, 1);
    for (const char* setting : {"--progress-window", "--failure-dialog"}) {
        EXPECT_TRUE(
            contains(check.err, "console.exe': " + std::string(setting) +
                                    " read from the launcher can't be used with --console: its window "
                                    "is for GUI launchers"))
            << check.err;
    }
    // Parallel unpacking suits a console launcher as well.
    made(dir_ / "console-parallel.exe", {"--console", "--parallel-unpack"});
    const ProgramRun parallel = runPacker({"check", (dir_ / "console-parallel.exe").string()});
    EXPECT_EQ(parallel.status, 0) << parallel.err;
    EXPECT_TRUE(contains(parallel.out, "\nsubsystem  console\nfeatures   parallel unpack\n")) << parallel.out;
}

// One set of rules for a launcher's settings, wherever they come from: a value the command refuses to
// make a launcher with, written into a made launcher's settings area as another program may have, is
// refused by check in the command line's words, saying that it was read from the launcher; and the same
// value on check's command line is refused by the same rule, for the same reason.
TEST_F(MakeLauncher, CheckRefusesALaunchersSettingsByTheCommandLinesRules) {
    const size_t area = test_image::kSettingsOffset;
    const auto text = [&](size_t field, const std::u16string& value) {
        return std::make_pair(
            area + field, std::string(reinterpret_cast<const char*>(value.c_str()), 2 * (value.size() + 1)));
    };
    const auto number = [&](size_t field, uint32_t value) {
        std::string bytes(4, '\0');
        storeU32(reinterpret_cast<unsigned char*>(&bytes[0]), value);
        return std::make_pair(area + field, bytes);
    };
    const struct {
        const char* name;
        std::vector<std::string> options;                  // the launcher is made with
        std::vector<std::pair<size_t, std::string>> area;  // then its settings area gets these bytes
        std::vector<std::string> given;                    // the same settings on check's command line
        std::string setting;                               // as the command line names it, with its value
        std::string after;                                 // what follows "can't be used" in both
        const char* reason;                                // a part of it
        const char* commandLine = nullptr;  // where the command line words the same refusal otherwise
    } cases[] = {
        {"ProductADeviceName",
         {"--product", "App"},
         {text(kSettingsProductOffset, u"CON")},
         {"--product", "CON"},
         "--product 'CON'",
         ": the template's {PRODUCT} makes it a directory name, and ",
         "for its device CON"},
        {"CompanyADeviceName",
         {"--template", "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}", "--company", "Co"},
         {text(kSettingsCompanyOffset, u"aux.txt")},
         {"--template", "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}", "--company", "aux.txt"},
         "--company 'aux.txt'",
         ": the template's {COMPANY} makes it a directory name, and ",
         "for its device AUX"},
        {"ProductWithAControl",
         {},
         {text(kSettingsProductOffset, u"P\x01Q")},
         {"--product", "P\x01Q"},
         "--product 'P\\x01Q'",
         ": it contains a control character",
         "control character"},
        {"VersionOfThreeNumbers",
         {},
         {text(kSettingsVersionOffset, u"1.2.3")},
         {"--app-version", "1.2.3"},
         "--app-version '1.2.3'",
         ": it must be four numbers from 0 to 65535",
         "four numbers"},
        {"VersionNumberTooLarge",
         {},
         {text(kSettingsVersionOffset, u"1.2.3.65536")},
         {"--app-version", "1.2.3.65536"},
         "--app-version '1.2.3.65536'",
         ": it must be four numbers from 0 to 65535",
         "four numbers"},
        {"TemplateWithAnUnknownVariable",
         {},
         {text(kSettingsTemplateOffset, u"{CACHE_DIR}\\{NO}")},
         {"--template", "{CACHE_DIR}\\{NO}"},
         "--template '{CACHE_DIR}\\{NO}'",
         ": it uses the unknown variable '{NO}'",
         "unknown variable"},
        {"TemplateNamingADevice",
         {},
         {text(kSettingsTemplateOffset, u"{CACHE_DIR}\\NUL\\{VERSION}")},
         {"--template", "{CACHE_DIR}\\NUL\\{VERSION}"},
         "--template '{CACHE_DIR}\\NUL\\{VERSION}'",
         ": ",
         "for its device NUL"},
        {"RemovalDaysOutOfRange",
         {"--remove-unused-after", "5"},
         {number(kSettingsRemoveAfterDaysOffset, 5000)},
         {"--remove-unused-after", "5000"},
         "--remove-unused-after '5000'",
         ": it is 5000 days; from 0 to 3650 can be asked for",
         "3650",
         "--remove-unused-after must be a number from 0 to 3650, not '5000'"},
        {"RemovalWithoutVersions",
         {"--remove-unused-after", "5"},
         {text(kSettingsTemplateOffset, u"{CACHE_DIR}\\{PRODUCT}")},
         {"--template", "{CACHE_DIR}\\{PRODUCT}", "--remove-unused-after", "5"},
         "--remove-unused-after '5'",
         ": the template's last component, '{PRODUCT}', names no version or run",
         "names no version"},
        {"ProgressWindowInAConsoleLauncher",
         {"--console"},
         {number(kSettingsFeaturesOffset, kFeatureProgressWindow)},
         {"--console", "--progress-window"},
         "--progress-window",
         " with --console: its window is for GUI launchers, which have no console",
         "GUI launchers"},
        {"FailureDialogInAConsoleLauncher",
         {"--console", "--parallel-unpack"},
         {number(kSettingsFeaturesOffset, kFeatureFailureDialog | kFeatureParallelUnpack)},
         {"--console", "--parallel-unpack", "--failure-dialog"},
         "--failure-dialog",
         " with --console: its window is for GUI launchers, which have no console",
         "GUI launchers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path launcher = dir_ / (std::string(c.name) + ".exe");
        std::string bytes = made(launcher, c.options);
        ASSERT_EQ(runPacker({"check", launcher.string()}).status, 0);
        for (const auto& [at, written] : c.area) bytes.replace(at, written.size(), written);
        writeFile(launcher, bytes);

        const ProgramRun check = runPacker({"check", launcher.string()});
        EXPECT_EQ(check.status, 1) << check.err;
        const std::string refusal = "tarvos-onefile: '" + launcher.string() + "': " + c.setting +
                                    " read from the launcher can't be used" + c.after;
        EXPECT_TRUE(contains(check.err, refusal)) << check.err;
        EXPECT_TRUE(contains(check.err, c.reason)) << check.err;
        // Refused once, and nothing else about it.
        EXPECT_EQ(check.err.find("tarvos-onefile: '"), check.err.rfind("tarvos-onefile: '")) << check.err;
        // list shows the launcher as it is.
        EXPECT_EQ(runPacker({"list", launcher.string()}).status, 0);

        std::vector<std::string> given = {"check"};
        given.insert(given.end(), c.given.begin(), c.given.end());
        const ProgramRun commandLine = runPacker(given);
        EXPECT_EQ(commandLine.status, 2) << commandLine.err;
        const std::string words =
            c.commandLine != nullptr ? c.commandLine : c.setting + " can't be used" + c.after;
        EXPECT_TRUE(contains(commandLine.err, "tarvos-onefile: " + words)) << commandLine.err;
        // The same reason, word for word, to its end.
        const auto rest = [](const std::string& err, const std::string& start) {
            const size_t at = err.find(start);
            return at == std::string::npos
                       ? "(none)"
                       : err.substr(at + start.size(), err.find('\n', at) - at - start.size());
        };
        if (c.commandLine == nullptr) {
            EXPECT_EQ(rest(check.err, c.setting + " read from the launcher can't be used"),
                      rest(commandLine.err, "tarvos-onefile: " + c.setting + " can't be used"));
        }
    }
}

// The launcher keeps its marker where such an entry would be unpacked: refused with the setting, in any
// letter case, from a directory and from a container file; without the setting it is an entry as any.
TEST_F(MakeLauncher, AnEntryNamedLikeTheMarkerIsRefusedWhenVersionsAreRemoved) {
    // Spelled with capitals, unlike the marker's own name, so an exact comparison would let it
    // through; on Windows both names mean the same file.
    writeFile(dir_ / "app" / ".TARVOS-onefile-marker", "the application's own\n");
    const ProgramRun packing = make(
        {"--remove-unused-after", "1", (dir_ / "app").string(), "main.exe", (dir_ / "out.exe").string()});
    EXPECT_EQ(packing.status, 1);
    EXPECT_TRUE(contains(packing.err,
                         ".TARVOS-onefile-marker': it is named like the marker "
                         "('.tarvos-onefile-marker')"))
        << packing.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
    made(dir_ / "plain.exe");

    // pack accepts the entry, because the removal setting belongs to the launcher and not to the
    // container. The name therefore has to be checked again when a launcher is made from a
    // container file.
    const ProgramRun pack =
        runPacker({"pack", "-q", (dir_ / "app").string(), "main.exe", (dir_ / "app.container").string()});
    ASSERT_EQ(pack.status, 0) << pack.err;
    const ProgramRun container = make({"--remove-unused-after", "1", "--container",
                                       (dir_ / "app.container").string(), (dir_ / "out.exe").string()});
    EXPECT_EQ(container.status, 1);
    EXPECT_TRUE(
        contains(container.err, "entry '.TARVOS-onefile-marker' can't be used: it is named like the marker"))
        << container.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
    EXPECT_TRUE(partialFiles(dir_.path()).empty());
}

// With the quick check, the launcher keeps its record where such an entry would go: refused in any
// letter case, as the marker is; without the setting it is an entry as any.
TEST_F(MakeLauncher, AnEntryNamedLikeTheCheckRecordIsRefusedWithTheQuickCheck) {
    writeFile(dir_ / "app" / ".Tarvos-Onefile-Checked", "the application's own\n");
    const ProgramRun packing =
        make({"--quick-check", (dir_ / "app").string(), "main.exe", (dir_ / "out.exe").string()});
    EXPECT_EQ(packing.status, 1);
    EXPECT_TRUE(contains(packing.err,
                         ".Tarvos-Onefile-Checked': it is named like the record "
                         "('.tarvos-onefile-checked') that a launcher made with --quick-check keeps"))
        << packing.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
    made(dir_ / "plain.exe", {"--remove-unused-after", "1"});
    const ProgramRun pack =
        runPacker({"pack", "-q", (dir_ / "app").string(), "main.exe", (dir_ / "app.container").string()});
    ASSERT_EQ(pack.status, 0) << pack.err;
    const ProgramRun container = make(
        {"--quick-check", "--container", (dir_ / "app.container").string(), (dir_ / "out.exe").string()});
    EXPECT_EQ(container.status, 1);
    EXPECT_TRUE(
        contains(container.err, "entry '.Tarvos-Onefile-Checked' can't be used: it is named like the record"))
        << container.err;
    EXPECT_TRUE(partialFiles(dir_.path()).empty());
}

// The entries' table is checked against the container it is stored with: a byte of it changed, a table
// whose hash was made to match but that the container doesn't give, a table left out.
TEST_F(MakeLauncher, ListAndCheckSetTheTableAgainstTheContainer) {
    const std::string good = made(dir_ / "out.exe");
    const auto* bytes = reinterpret_cast<const unsigned char*>(good.data());
    const size_t area = test_image::kSettingsOffset;
    const uint32_t containerRva = loadU32(bytes + area + kSettingsContainerRvaOffset);
    const uint64_t containerLength = loadU64(bytes + area + kSettingsContainerLengthOffset);
    const uint32_t tableRva = loadU32(bytes + area + kSettingsTableRvaOffset);
    const uint32_t tableLength = loadU32(bytes + area + kSettingsTableLengthOffset);
    ASSERT_NE(tableRva, 0u);
    const size_t containerAt = good.find("XQZ");
    const size_t tableAt = containerAt + (tableRva - containerRva);
    EXPECT_EQ(tableAt % 8, 0u);
    EXPECT_EQ(loadU32(bytes + tableAt), 2u) << "two entries";
    EXPECT_EQ(loadU64(bytes + area + kSettingsHashOffset),
              containerTableHash(bytes + containerAt, containerLength, bytes + tableAt, tableLength));

    struct {
        const char* name;
        void (*change)(std::string& launcher, size_t area, size_t containerAt, size_t tableAt);
        const char* listed;
        int checkStatus;
    } cases[] = {
        {"Sound", [](std::string&, size_t, size_t, size_t) {}, "table      2 entries\n", 0},
        {"AByteOfTheTable",
         [](std::string& l, size_t, size_t, size_t at) { l[at + kTableHeadBytes + 2] ^= 0x01; },
         "table      2 entries, damaged: the hash of the container and the table isn't the one stored\n", 1},
        {"AByteOfTheHash",
         [](std::string& l, size_t a, size_t, size_t) { l[a + kSettingsHashOffset] ^= 0x01; },
         "table      2 entries, damaged: the hash of the container and the table isn't the one stored\n", 1},
        {"ATableTheContainerDoesntGiveWithItsHash",
         [](std::string& l, size_t a, size_t c, size_t at) {
             auto* b = reinterpret_cast<unsigned char*>(&l[0]);
             // The first entry's stored checksum, then a hash that holds.
             const size_t units = loadU16(b + at + kTableHeadBytes);
             b[at + kTableHeadBytes + 2 + 2 * units + 8] ^= 0x01;
             storeU64(b + a + kSettingsHashOffset,
                      containerTableHash(b + c, loadU64(b + a + kSettingsContainerLengthOffset), b + at,
                                         loadU32(b + a + kSettingsTableLengthOffset)));
         },
         "table      damaged: not the table the container gives\n", 1},
        {"TheTableLeftOut",
         [](std::string& l, size_t a, size_t, size_t) { l.replace(a + kSettingsTableRvaOffset, 4, 4, '\0'); },
         "table      none, though the container gives one\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string launcher = good;
        c.change(launcher, area, containerAt, tableAt);
        writeFile(dir_ / "changed.exe", launcher);
        const ProgramRun list = runPacker({"list", (dir_ / "changed.exe").string()});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_TRUE(contains(list.out, "\nremoval    off\n" + std::string(c.listed))) << list.out;
        const ProgramRun check = runPacker({"check", (dir_ / "changed.exe").string()});
        EXPECT_EQ(check.status, c.checkStatus) << check.err;
        if (c.checkStatus != 0) {
            EXPECT_TRUE(contains(check.err, "changed.exe': entries' table: ")) << check.err;
            EXPECT_TRUE(contains(check.err, ", so every start decodes the container")) << check.err;
        }
    }
}

// An image of before the table (settings area v2, such as tarvos-onefile 1.0.0's) still makes
// launchers, without a table, and they list and check; the quick check, which needs the table, is
// refused with it.
TEST_F(MakeLauncher, AnImageOfBeforeTheTableMakesLaunchersWithoutOne) {
    std::string image = readFile(dir_ / "image.exe");
    image.replace(test_image::kSettingsOffset, kSettingsMarkerSize, kSettingsMarkerV2, kSettingsMarkerSize);
    writeFile(dir_ / "image.exe", image);
    const std::string bytes = made(dir_ / "out.exe");
    const auto* area = reinterpret_cast<const unsigned char*>(bytes.data()) + test_image::kSettingsOffset;
    EXPECT_NE(loadU64(area + kSettingsContainerLengthOffset), 0u);
    // Nothing beyond the version 2 area is written.
    for (size_t at = kSettingsAreaSizeV2; at < kSettingsAreaSize; ++at) EXPECT_EQ(area[at], 0) << at;
    for (const char* command : {"list", "check"}) {
        const ProgramRun run = runPacker({command, (dir_ / "out.exe").string()});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(
            contains(run.out, "\ntable      none (a launcher image made before the entries' table)\n"))
            << run.out;
    }
    const ProgramRun quick =
        make({"--quick-check", (dir_ / "app").string(), "main.exe", (dir_ / "quick.exe").string()});
    EXPECT_EQ(quick.status, 1);
    EXPECT_TRUE(contains(quick.err, "was made before the entries' table that the quick check needs"))
        << quick.err;
    EXPECT_FALSE(fs::exists(dir_ / "quick.exe"));
}

// Installed as bin/tarvos-onefile, the program takes share/tarvos-onefile/tarvos-launcher-image.exe
// of the same prefix.
TEST_F(MakeLauncher, FindsTheImageInstalledBesideIt) {
    const fs::path prefix = dir_ / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "tarvos-onefile");
    // A real copy, so that the program's own location is prefix/bin and the image is looked for
    // from there.
    fs::copy_file(TARVOS_PACK_PROGRAM, prefix / "bin" / "tarvos-onefile");
    fs::copy_file(dir_ / "image.exe", prefix / "share" / "tarvos-onefile" / "tarvos-launcher-image.exe");
    // Calls the program without make(), whose --image would bypass the search that is tested here.
    const ProgramRun run =
        runProgram((prefix / "bin" / "tarvos-onefile").string(),
                   {"-q", (dir_ / "app").string(), "main.exe", (dir_ / "out.exe").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    // Despite its name this run succeeds: the image is still in place, and the launcher made just
    // before serves as the container file.
    const ProgramRun missing =
        runProgram((prefix / "bin" / "tarvos-onefile").string(),
                   {"-q", "--container", (dir_ / "out.exe").string(), (dir_ / "b.exe").string()});
    EXPECT_EQ(missing.status, 0) << missing.err;
    fs::remove(prefix / "share" / "tarvos-onefile" / "tarvos-launcher-image.exe");
    // Writes to a new name, c.exe, so an output from the earlier runs can't play a part in the
    // refusal.
    const ProgramRun gone =
        runProgram((prefix / "bin" / "tarvos-onefile").string(),
                   {"-q", (dir_ / "app").string(), "main.exe", (dir_ / "c.exe").string()});
    EXPECT_EQ(gone.status, 1);
    EXPECT_TRUE(contains(gone.err, "tarvos-launcher-image.exe' not found (give it with --image PATH)"))
        << gone.err;
}

// The make path in-process: a description read from a request, then written, gives the command's bytes.
TEST_F(MakeLauncher, DescriptionMakesTheSameLauncherAsTheCommand) {
    const std::string byCommand = made(dir_ / "command.exe", {"--level", "3"});
    MakeRequest request;
    request.appDir = (dir_ / "app").string();
    request.mainProgram = "main.exe";
    // The product name is taken from the output, so the request has to name command.exe to get the
    // same settings as the command did.
    request.output = (dir_ / "command.exe").string();
    request.image = (dir_ / "image.exe").string();
    request.compression.level = 3;
    LauncherDescription description;
    Failure failure;
    ASSERT_TRUE(describeLauncher(request, description, failure)) << joined(failure);
    EXPECT_EQ(description.container.entries.size(), 2u);
    EXPECT_TRUE(description.settings.product == u"command");
    // Changed only after the description has been made: the product is already "command" by then,
    // so the new file name doesn't reach the launcher's bytes.
    description.output = dir_ / "in-process.exe";
    PackSummary summary;
    ASSERT_TRUE(makeLauncher(description, false, summary, failure)) << joined(failure);
    // A plain comparison, so that a failure doesn't print two whole binaries.
    EXPECT_TRUE(readFile(dir_ / "in-process.exe") == byCommand);
}
}  // namespace
