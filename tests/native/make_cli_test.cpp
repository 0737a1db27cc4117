// tarvos-onefile making launchers: the output is written under a temporary name and renamed, and a
// refused launcher leaves nothing behind (and an existing output as it was); the image is found
// beside the program when no --image is given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/case_name.h"
#include "tests/native/packer_test_support.h"
#include "tests/native/test_image.h"

namespace fs = std::filesystem;

namespace {
class MakeLauncher : public testing::Test {
  protected:
    void SetUp() override {
        const std::vector<unsigned char> image = makeTestImage();
        writeFile(dir_ / "image.exe", std::string(image.begin(), image.end()));
        writeFile(dir_ / "app" / "main.exe", "MZ main\n");
        writeFile(dir_ / "app" / "data.txt", "data\n");
        writeFile(dir_ / "not.ico", "not an icon\n");
    }

    ProgramRun make(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--image", (dir_ / "image.exe").string()});
        return runPacker(arguments);
    }

    std::vector<std::string> leftovers() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            const std::string name = entry.path().filename().string();
            if (name.find(".partial") != std::string::npos) names.push_back(name);
        }
        return names;
    }

    TempDir dir_;
};

TEST_F(MakeLauncher, WritesTheOutputAndNoTemporaryFile) {
    const ProgramRun run = make({(dir_ / "app").string(), "main.exe", (dir_ / "out.exe").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(dir_ / "out.exe"));
    // Executable, as a linked program is.
    EXPECT_NE(fs::status(dir_ / "out.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_NE(run.out.find("2 entries"), std::string::npos) << run.out;
    const ProgramRun list = runPacker({"list", (dir_ / "out.exe").string()});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("data.txt"), std::string::npos) << list.out;
}

TEST_F(MakeLauncher, ReplacesAnExistingOutput) {
    writeFile(dir_ / "out.exe", "an older launcher");
    const ProgramRun run = make({"-q", (dir_ / "app").string(), "main.exe", (dir_ / "out.exe").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(dir_ / "out.exe").substr(0, 2), "MZ");
}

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
    {"OutputIsTheImage", {"{dir}/app", "main.exe", "{dir}/image.exe"}, 1, "is the launcher image itself"},
    {"OutputIsADirectory", {"{dir}/app", "main.exe", "{dir}/dir.exe"}, 1, "is a directory"},
    {"OutputDirectoryMissing", {"{dir}/app", "main.exe", "{dir}/none/out.exe"}, 1, "output directory"},
    {"BadIcon",
     {"--icon", "{dir}/not.ico", "{dir}/app", "main.exe", "{dir}/out.exe"},
     1,
     "icon '{dir}/not.ico' can't be used"},
    {"BadVersion",
     {"--app-version", "1.2", "{dir}/app", "main.exe", "{dir}/out.exe"},
     1,
     "version '1.2' can't be used"},
    {"MissingMain", {"{dir}/app", "none.exe", "{dir}/out.exe"}, 1, "main program 'none.exe' not found"},
    {"MissingAppDir", {"{dir}/none", "main.exe", "{dir}/out.exe"}, 1, "application directory"},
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
    {"UnknownOption", {"--fast", "{dir}/app", "main.exe", "{dir}/out.exe"}, 2, "unknown option '--fast'"},
    {"LevelOutOfRange",
     {"--level", "23", "{dir}/app", "main.exe", "{dir}/out.exe"},
     2,
     "--level must be a number from 1 to 22"},
    {"OptionWithoutValue",
     {"{dir}/app", "main.exe", "{dir}/out.exe", "--template"},
     2,
     "--template needs a value"},
};

std::string expand(std::string text, const fs::path& dir) {
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir.string());
    return text;
}

class MakeRefusal : public MakeLauncher, public testing::WithParamInterface<RefusalCase> {};

TEST_P(MakeRefusal, LeavesNothingAndKeepsAnExistingOutput) {
    fs::create_directory(dir_ / "dir.exe");
    writeFile(dir_ / "out.exe", "an older launcher");
    std::vector<std::string> arguments;
    for (const std::string& argument : GetParam().arguments)
        arguments.push_back(expand(argument, dir_.path()));
    const std::string imageBefore = readFile(dir_ / "image.exe");
    const ProgramRun run = make(arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_NE(run.err.find(expand(GetParam().message, dir_.path())), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind("tarvos-onefile: ", 0), 0u) << run.err;
    EXPECT_EQ(readFile(dir_ / "out.exe"), "an older launcher");
    EXPECT_EQ(readFile(dir_ / "image.exe"), imageBefore);
    EXPECT_FALSE(fs::exists(dir_ / "out.bin"));
    EXPECT_TRUE(leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Make, MakeRefusal, testing::ValuesIn(kRefusals), CaseName());

// Installed as bin/tarvos-onefile, the program takes share/tarvos-onefile/tarvos-launcher-image.exe
// of the same prefix.
TEST_F(MakeLauncher, FindsTheImageInstalledBesideIt) {
    const fs::path prefix = dir_ / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "tarvos-onefile");
    fs::copy_file(TARVOS_PACK_PROGRAM, prefix / "bin" / "tarvos-onefile");
    fs::copy_file(dir_ / "image.exe", prefix / "share" / "tarvos-onefile" / "tarvos-launcher-image.exe");
    const ProgramRun run =
        runProgram((prefix / "bin" / "tarvos-onefile").string(),
                   {"-q", (dir_ / "app").string(), "main.exe", (dir_ / "out.exe").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const ProgramRun missing =
        runProgram((prefix / "bin" / "tarvos-onefile").string(),
                   {"-q", "--container", (dir_ / "out.exe").string(), (dir_ / "b.exe").string()});
    EXPECT_EQ(missing.status, 0) << missing.err;
    fs::remove(prefix / "share" / "tarvos-onefile" / "tarvos-launcher-image.exe");
    const ProgramRun gone =
        runProgram((prefix / "bin" / "tarvos-onefile").string(),
                   {"-q", (dir_ / "app").string(), "main.exe", (dir_ / "c.exe").string()});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("tarvos-launcher-image.exe' not found (give it with --image PATH)"),
              std::string::npos)
        << gone.err;
}
}  // namespace
