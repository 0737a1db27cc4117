// The command makes the same launcher from the same image and inputs on every system it is built on:
// its compressor is built from the project's own zstd sources, not taken from the system (Debian 12's
// libzstd 1.5.4 and Debian 13's 1.5.7 compress the same input differently). The hashes below were made
// by the command built on Debian 12; the suite on Debian 13 checks the same values. A change of the
// container format, the settings area (version 3 added the entries' table), the default icon or the zstd
// sources changes them on purpose: then they are made again, on both releases alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/case_name.h"
#include "tests/common/program_image.h"
#include "tests/native/packer_test_support.h"
#include "tests/native/test_image.h"

namespace {
// About a megabyte of text from a small vocabulary in an order no compressor guesses, and a binary
// table: input on which the compressor's match finders and entropy coders all make choices.
std::string generatedText() {
    static const char* const words[] = {"launcher", "container", "entry", "zstd",  "window", "checksum",
                                        "cache",    "template",  "child", "image", "onefile"};
    std::string text;
    uint32_t state = 12345;
    while (text.size() < 1000000) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % 11];
        text += (state >> 8) % 13 == 0 ? "\n" : " ";
    }
    return text;
}

std::string generatedTable() {
    std::string table;
    for (uint32_t i = 0; i < 65536; ++i) table += char((i * i) >> 7);
    return table;
}

// The SHA-256 of `path`, as sha256sum prints it.
std::string sha256(const std::string& path) {
    const ProgramRun run = runProgram("/usr/bin/sha256sum", {path});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out.substr(0, 64);
}

struct Made {
    const char* name;
    std::vector<std::string> options;
    const char* sha256;
};

class SameLauncher : public testing::TestWithParam<Made> {};

TEST_P(SameLauncher, FromTheSameImageAndInputsOnEverySystem) {
    TempDir dir;
    const std::vector<unsigned char> image = makeTestImage();
    writeFile(dir / "image.exe", std::string(image.begin(), image.end()));
    writeFile(dir / "app" / "main.exe", programImage("main\n"));
    writeFile(dir / "app" / "docs" / "words.txt", generatedText());
    writeFile(dir / "app" / "data" / "table.bin", generatedTable());
    std::vector<std::string> arguments = {"-q", "--image", (dir / "image.exe").string()};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    arguments.insert(arguments.end(), {(dir / "app").string(), "main.exe", (dir / "out.exe").string()});
    const ProgramRun run = runPacker(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(sha256((dir / "out.exe").string()), GetParam().sha256);
}

const Made kMade[] = {
    {"Defaults", {}, "afca92f281d1ad543dc7f6cf8721ad7a3d6853c8e884f895e07d1ebb836a6cb4"},
    {"Level3FourThreads",
     {"--level", "3", "--threads", "4", "--console", "--product", "Same", "--app-version", "1.2.3.4"},
     "32cd3427885b3dafc59a7e87c2c88eff5bdb6b4eb02fa2b1fde0dedfeb8d17e1"},
};
void PrintTo(const Made& made, std::ostream* out) {
    *out << made.name;
}

INSTANTIATE_TEST_SUITE_P(Make, SameLauncher, testing::ValuesIn(kMade), CaseName());
}  // namespace
