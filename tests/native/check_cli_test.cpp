// tarvos-onefile check: the build refuses launcher settings that would make every start fail, naming the
// setting, before anything is compiled.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "templates/template_variables.h"
#include "tests/common/case_name.h"
#include "tests/native/packer_test_support.h"

namespace {
// An icon directory of `count` entries, each pointing at `image`.
std::string iconFile(int count, const std::string& image) {
    // An ICO file starts with a 6-byte header: a reserved zero, the type (1 for an icon) and the
    // number of entries, each two bytes with the low byte first. The count's high byte is fixed at
    // 0, so this helper can describe at most 255 entries.
    std::string bytes = {0, 0, 1, 0, static_cast<char>(count), 0};
    // The images start after the header and all the 16-byte entries: at 22 for one entry, at 38
    // for two.
    const size_t first = 6 + 16 * static_cast<size_t>(count);
    for (int i = 0; i < count; ++i) {
        std::string entry(16, '\0');
        // Width and height of 16, one colour plane, 32 bits per pixel. Bytes left at zero are the
        // high bytes of these fields, the palette size and a reserved byte.
        entry[0] = 16, entry[1] = 16, entry[4] = 1, entry[6] = 32;
        // Each entry gets its own copy of the image, so offsets advance by one image size. With
        // two entries and the 48-byte PNG below they are 38 and 86.
        const size_t size = image.size(), offset = first + static_cast<size_t>(i) * image.size();
        // Both numbers are stored as four bytes, lowest first. The 1128-byte bitmap (0x468)
        // becomes 68 04 00 00.
        for (int b = 0; b < 4; ++b) {
            entry[8 + b] = static_cast<char>(size >> (8 * b));
            entry[12 + b] = static_cast<char>(offset >> (8 * b));
        }
        bytes += entry;
    }
    // The copies must follow in the order of the entries without gaps, since the offsets above
    // were computed that way.
    for (int i = 0; i < count; ++i) bytes += image;
    return bytes;
}

std::string bitmapImage() {
    // A 40-byte header, 16 x 16 pixels of four bytes, and a one-bit mask whose 16 rows are padded
    // to four bytes each: 40 + 1024 + 64 = 1128 bytes.
    std::string image(40 + 16 * 16 * 4 + 64, '\0');
    image[0] = 40;  // BITMAPINFOHEADER size
    return image;
}

std::string pngImage() {
    // The eight bytes of the PNG signature followed by filler that is no valid PNG chunk. The
    // PngIcon case expects this to pass, so it pins a check of the signature and not of the
    // picture.
    return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'p');
}

// Keeps one directory of icon files for the whole suite. The cases only name these files in
// arguments and don't change them, so sharing the directory doesn't make one case depend on
// another.
class CheckProgram : public testing::Test {
  protected:
    // GoogleTest calls this once before the suite's first test, so the files exist before a test
    // asks for their directory. Each damaged file has one defect, so that its case gets the
    // message for that defect and not for another.
    static void SetUpTestSuite() {
        files_ = new TempDir;
        writeFile(*files_ / "bitmap.ico", iconFile(1, bitmapImage()));
        writeFile(*files_ / "png.ico", iconFile(2, pngImage()));
        writeFile(*files_ / "notes.txt", "not an icon\n");
        // Only the 6-byte header is written, with a count of 0: a well-formed icon file that has
        // nothing to show.
        writeFile(*files_ / "noimages.ico", iconFile(0, ""));
        // The whole file would be 22 + 1128 = 1150 bytes. Cut at 30, the directory is complete but
        // only 8 bytes of the image it promises are there.
        writeFile(*files_ / "cut.ico", iconFile(1, bitmapImage()).substr(0, 30));
        // Three entries need 6 + 48 = 54 bytes of directory. Cut at 20, the file ends inside the
        // first entry, before any image is reached.
        writeFile(*files_ / "cut-directory.ico", iconFile(3, bitmapImage()).substr(0, 20));
        // The entry is right and the image lies within the file, so the only thing left to refuse
        // is its kind: it starts with a JPEG marker, not with a PNG signature or a bitmap header.
        writeFile(*files_ / "jpeg.ico", iconFile(1, "\xFF\xD8\xFF\xE0" + std::string(40, 'j')));
    }
    static void TearDownTestSuite() {
        delete files_;
        // Cleared so that no dangling pointer is left behind and a repeated run of the suite
        // starts from the same state as the first.
        files_ = nullptr;
    }

    // Static because the suite's set-up and tear-down are static. It is owned here and valid only
    // between those two calls.
    static TempDir* files_;
};

TempDir* CheckProgram::files_ = nullptr;

// One command line of check and what must come of it. In the table, status 1 goes with an icon
// file that can't be used and status 2 with every other refusal; status 0 also demands an empty
// error output.
struct CheckCase {
    const char* name;
    std::vector<std::string> arguments;  // after "check"; "{dir}/" stands for the test files' directory
    int status;
    // Pieces of text that must all appear in the error output, in whatever order. "{dir}" is
    // replaced here too, because the messages about icons quote the path they were given.
    std::vector<std::string> mentions;
};

// GoogleTest prints a failing case's parameter through this operator. Without it the struct would
// show up as a dump of its bytes.
std::ostream& operator<<(std::ostream& out, const CheckCase& c) {
    return out << c.name;
}

const CheckCase kCheckCases[] = {
    {"ExampleSettings",
     {"--template", "{CACHE_DIR}\\Corvanta\\Runtime\\Halden\\4.6.0", "--company", "Veltrane, LLC",
      "--product", "Corvanta Halden", "--app-version", "4.6.0.0"},
     0,
     {}},
    {"NothingToCheck", {}, 0, {}},
    {"VariablesInAnyCase", {"--template", "{temp}\\{Program_Base}\\{RANDOM}-{pid}"}, 0, {}},
    {"ClosingBraceOutsideAName", {"--template", "a}b"}, 0, {}},
    {"LowestVersion", {"--app-version", "0.0.0.0"}, 0, {}},
    {"HighestVersion", {"--app-version", "65535.65535.65535.65535"}, 0, {}},
    {"NonAsciiCompany", {"--company", "Soci\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"}, 0, {}},
    {"BitmapIcon", {"--icon", "{dir}/bitmap.ico"}, 0, {}},
    {"PngIcon", {"--icon", "{dir}/png.ico"}, 0, {}},

    {"ThreePartVersion",
     {"--app-version", "1.2.3"},
     2,
     {"app-version '1.2.3' can't be used", "four numbers"}},
    {"FivePartVersion", {"--app-version", "1.2.3.4.5"}, 2, {"app-version '1.2.3.4.5' can't be used"}},
    {"VersionPartTooLarge", {"--app-version", "1.2.3.65536"}, 2, {"app-version '1.2.3.65536' can't be used"}},
    {"VersionNotANumber", {"--app-version", "1.2.x.4"}, 2, {"app-version '1.2.x.4' can't be used"}},
    {"VersionEmptyPart", {"--app-version", "1..3.4"}, 2, {"app-version '1..3.4' can't be used"}},
    {"VersionTrailingDot", {"--app-version", "1.2.3.4."}, 2, {"app-version '1.2.3.4.' can't be used"}},
    {"VersionNegative", {"--app-version", "-1.2.3.4"}, 2, {"app-version '-1.2.3.4' can't be used"}},
    {"VersionBlank", {"--app-version", "1.2.3. 4"}, 2, {"app-version '1.2.3. 4' can't be used"}},
    {"EmptyVersion", {"--app-version", ""}, 2, {"app-version '' can't be used"}},
    {"UnknownVariable", {"--template", "{NOPE}\\x"}, 2, {"template '{NOPE}\\x' can't be used", "'{NOPE}'"}},
    {"EmptyVariable", {"--template", "{}"}, 2, {"'{}'"}},
    {"UnknownAfterKnown", {"--template", "{TEMP}\\{Tmp}"}, 2, {"'{Tmp}'"}},
    {"EmptyTemplate", {"--template", ""}, 2, {"template '' can't be used", "empty"}},
    {"TemplateControlCharacter", {"--template", "{TEMP}\\a\tb"}, 2, {"control character"}},
    {"TemplateTooLong", {"--template", std::string(4096, 'a')}, 2, {"4095 UTF-16 units"}},
    {"TemplateOutgrowsTheSettingsArea",
     {"--template",
      [] {
          std::string text = "ab";
          for (int i = 0; i < 1365; ++i) text += "{TEMP}";
          return text;
      }()},
     2,
     {"8192 UTF-16 units long and does not fit the launcher's settings area, which holds 8191"}},
    {"NameOf1023UnitsIsRead",
     {"--template", "{TEMP}\\{" + std::string(1023, 'n') + "}"},
     2,
     {"unknown variable"}},
    {"NameOf1024Units",
     {"--template", "{TEMP}\\{" + std::string(1024, 'n') + "}"},
     2,
     {"longer than 1023 units"}},
    {"DroppedNameOf1024Units",
     {"--template", "{" + std::string(1024, 'n') + "{TEMP}"},
     2,
     {"longer than 1023 units"}},
    {"TemplateNotUtf8", {"--template", "{TEMP}\\\xFF"}, 2, {"not valid UTF-8"}},
    {"CompanyControlCharacter",
     {"--company", "Acme\nCorp"},
     2,
     {"company 'Acme\\x0aCorp' can't be used", "control"}},
    {"ProductDelete", {"--product", "Tool\x7F"}, 2, {"product '", "control character"}},
    {"CompanyTooLong", {"--company", std::string(1025, 'c')}, 2, {"longer than 1024"}},
    {"ProductNotUtf8", {"--product", "\xFF"}, 2, {"not valid UTF-8"}},
    {"IconIsText",
     {"--icon", "{dir}/notes.txt"},
     1,
     {"icon '{dir}/notes.txt' can't be used", "not a Windows icon"}},
    {"IconMissing", {"--icon", "{dir}/missing.ico"}, 1, {"icon '{dir}/missing.ico' can't be used"}},
    {"IconWithoutImages", {"--icon", "{dir}/noimages.ico"}, 1, {"holds no image"}},
    {"IconImageCutShort", {"--icon", "{dir}/cut.ico"}, 1, {"cut short"}},
    {"IconDirectoryCutShort", {"--icon", "{dir}/cut-directory.ico"}, 1, {"cut short"}},
    {"IconImageNeitherPngNorBitmap", {"--icon", "{dir}/jpeg.ico"}, 1, {"neither PNG nor a bitmap"}},
    {"EveryBadSettingReported",
     {"--app-version", "1", "--template", "{x}", "--product", "ok"},
     2,
     {"app-version '1' can't be used", "'{x}'"}},

    {"RemovalWithTheDefaultTemplate", {"--remove-unused-after", "30"}, 0, {}},
    {"RemovalAsSoonAsUnused", {"--remove-unused-after", "0", "--template", "{TEMP}\\{PRODUCT}-{PID}"}, 0, {}},
    {"RemovalAfterTenYears", {"--remove-unused-after", "3650"}, 0, {}},
    {"RemovalByTheFileVersionAfterASlash",
     {"--remove-unused-after", "7", "--template", "{CACHE_DIR}\\app/v{FILE_VERSION}"},
     0,
     {}},
    {"RemovalByTheTime", {"--remove-unused-after", "7", "--template", "{TEMP}\\run-{time_us}"}, 0, {}},
    {"RemovalAfterMoreThanTenYears",
     {"--remove-unused-after", "3651"},
     2,
     {"--remove-unused-after must be a number from 0 to 3650, not '3651'"}},
    {"RemovalAfterNegativeDays", {"--remove-unused-after", "-1"}, 2, {"from 0 to 3650, not '-1'"}},
    {"RemovalAfterDaysNotANumber", {"--remove-unused-after", "30d"}, 2, {"from 0 to 3650, not '30d'"}},
    {"RemovalBesideTheLauncher",
     {"--remove-unused-after", "30", "--template", "{PROGRAM_BASE}_files"},
     2,
     {"remove-unused-after '30' can't be used", "last component, '{PROGRAM_BASE}_files', names no version"}},
    {"RemovalWithTheVersionAboveTheLastComponent",
     {"--remove-unused-after", "30", "--template", "{CACHE_DIR}\\{VERSION}\\bin"},
     2,
     {"last component, 'bin'"}},
    {"RemovalWithATrailingSeparator",
     {"--remove-unused-after", "30", "--template", "{CACHE_DIR}\\{VERSION}\\"},
     2,
     {"last component, ''"}},

    {"ProgressWindow", {"--progress-window"}, 0, {}},
    {"FailureDialog", {"--failure-dialog", "--product", "Tool"}, 0, {}},
    {"BothWindows", {"--failure-dialog", "--progress-window"}, 0, {}},
    {"ProgressWindowWithConsole",
     {"--progress-window", "--console"},
     2,
     {"--progress-window can't be used with --console: its window is for GUI launchers"}},
    {"BothWindowsWithConsole",
     {"--console", "--failure-dialog", "--app-version", "1", "--progress-window"},
     2,
     {"--progress-window can't be used with --console", "--failure-dialog can't be used with --console",
      "app-version '1' can't be used"}},
    {"WindowsWithALauncher", {"--progress-window", "app.exe"}, 2, {"check takes either settings or one"}},
    // Parallel unpacking shows nothing: a console launcher may have it too.
    {"ParallelUnpack", {"--parallel-unpack"}, 0, {}},
    {"ParallelUnpackWithConsole", {"--parallel-unpack", "--console"}, 0, {}},
    {"ParallelUnpackWithALauncher",
     {"--parallel-unpack", "app.exe"},
     2,
     {"check takes either settings or one"}},
    {"QuickCheck", {"--quick-check"}, 0, {}},
    {"QuickCheckOfAConsoleLauncher", {"--quick-check", "--console"}, 0, {}},
    {"QuickCheckWithALauncher", {"--quick-check", "app.exe"}, 2, {"check takes either settings or one"}},

    // The texts the template makes directory names of, judged as names.
    {"ProductADevice",
     {"--product", "CON"},
     2,
     {"--product 'CON' can't be used: the template's {PRODUCT} makes it a directory name, and 'CON' is taken "
      "by "
      "Windows for its device CON"}},
    {"ProductAbove",
     {"--product", "..", "--remove-unused-after", "0"},
     2,
     {"--product '..' can't be used", "'..' is the directory above"}},
    {"ProductEmpty", {"--product", ""}, 2, {"--product '' can't be used", "and it is empty"}},
    {"ProductNotInTheTemplate", {"--product", "CON", "--template", "{CACHE_DIR}\\Tool\\{VERSION}"}, 0, {}},
    {"CompanyADevice",
     {"--company", "NUL", "--template", "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}"},
     2,
     {"--company 'NUL' can't be used: the template's {COMPANY} makes it a directory name"}},
    {"CompanyNotInTheTemplate", {"--company", "NUL"}, 0, {}},
    {"TemplateADevice",
     {"--template", "{CACHE_DIR}\\aux.d\\{VERSION}"},
     2,
     {"--template '{CACHE_DIR}\\aux.d\\{VERSION}' can't be used: 'aux.d' is taken by Windows for its device "
      "AUX"}},
    {"TemplateOnAShare", {"--template", "\\\\server\\share\\..\\{PRODUCT}", "--product", "P"}, 0, {}},

    // One rule for every number: digits, leading zeros allowed, nothing else.
    {"RemovalWithLeadingZero", {"--remove-unused-after", "07"}, 0, {}},
    {"RemovalWithLeadingBlanks", {"--remove-unused-after", "  5"}, 2, {"from 0 to 3650, not '  5'"}},
    {"RemovalWithTrailingBlank", {"--remove-unused-after", "5 "}, 2, {"from 0 to 3650, not '5 '"}},
    {"RemovalWithPlus", {"--remove-unused-after", "+5"}, 2, {"from 0 to 3650, not '+5'"}},
    {"VersionWithLeadingZeros", {"--app-version", "01.02.0.4"}, 0, {}},
    {"VersionWithLeadingBlank", {"--app-version", " 1.2.3.4"}, 2, {"--app-version ' 1.2.3.4' can't be used"}},

    // "--name=value" as GNU tools take it.
    {"AttachedValue", {"--product=CON"}, 2, {"--product 'CON' can't be used"}},
    {"AttachedNumber", {"--remove-unused-after=07", "--app-version=1.2.3.4"}, 0, {}},
    {"AttachedValueWithADash", {"--product=-x", "--company=a=b"}, 0, {}},
    {"AttachedEmptyValue", {"--template="}, 2, {"--template '' can't be used"}},
    {"AttachedNumberNotANumber",
     {"--remove-unused-after= 5"},
     2,
     {"--remove-unused-after must be a number from 0 to 3650, not ' 5'"}},
    {"FlagWithAValue", {"--console=yes"}, 2, {"--console takes no value, not 'yes'"}},
    {"UnknownOptionWithAValue", {"--colour=red"}, 2, {"unknown option '--colour=red'"}},
    {"UnknownOption", {"--colour", "red"}, 2, {"unknown option '--colour'"}},
    {"OptionWithoutValue", {"--app-version"}, 2, {"--app-version needs a value"}},
    {"OldSpellingOfTheVersion", {"--version", "1.2.3.4"}, 2, {"--version takes no other arguments"}},
    {"SettingsAndALauncher",
     {"--product", "p", "app.exe"},
     2,
     {"check takes either settings or one LAUNCHER.exe"}},
};

std::string withDir(std::string text, const std::string& dir) {
    // The search goes on behind the inserted directory, not at its start. A directory whose own
    // name held "{dir}" would otherwise be replaced within itself forever.
    for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at + dir.size())) {
        text.replace(at, 5, dir);
    }
    return text;
}

// The fixture is already a testing::Test, so the parameter is added through WithParamInterface.
// TestWithParam would bring in a second Test base class.
class CheckSettings : public CheckProgram, public testing::WithParamInterface<CheckCase> {};

TEST_P(CheckSettings, RefusesNamingTheSetting) {
    const CheckCase& c = GetParam();
    const std::string dir = files_->path().string();
    std::vector<std::string> arguments = {"check"};
    for (const std::string& argument : c.arguments) arguments.push_back(withDir(argument, dir));
    const ProgramRun run = runPacker(arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
        // Nothing but the warning about a template outside the user's own folders
        // (shared_location_test.cpp).
        std::string err = run.err;
        if (err.rfind("tarvos-onefile: warning: template '", 0) == 0) err.erase(0, err.find('\n') + 1);
        EXPECT_EQ(err, "");
    }
    for (const std::string& mention : c.mentions) {
        EXPECT_NE(run.err.find(withDir(mention, dir)), std::string::npos) << mention << "\nin: " << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, CheckSettings, testing::ValuesIn(kCheckCases), CaseName());

// The names come from the launcher's table: the check's refusal and the help list all of them.
TEST(TemplateVariableList, CheckAndHelpListTheLaunchersTable) {
    std::string list;
    // The table has no count: the name function gives null behind the last entry, which ends the
    // loop. The order is kept, since both texts are compared with the joined list as a whole.
    for (size_t i = 0; const wchar_t* name = templateVariableName(i); ++i) {
        list += i == 0 ? "" : ", ";
        // The cast keeps one byte per wide character, which is enough as long as the variable
        // names are ASCII.
        for (const wchar_t* c = name; *c != 0; ++c) list += static_cast<char>(*c);
    }
    // Guards the comparisons below against a list that is empty or was cut off early.
    EXPECT_NE(list.find("TIME_US"), std::string::npos);
    const ProgramRun check = runPacker({"check", "--template", "{NOPE}"});
    // The opening words and the closing parenthesis are part of the search, so a name that is
    // missing, added or out of order fails the test.
    EXPECT_NE(check.err.find("(known: " + list + ")"), std::string::npos) << check.err;

    const ProgramRun help = runPacker({"--help"});
    ASSERT_EQ(help.status, 0);
    const size_t start = help.out.find("Template variables: ");
    // This has to stop the test: substr with npos as its start would throw.
    ASSERT_NE(start, std::string::npos) << help.out;
    std::string paragraph = help.out.substr(start);
    // The help wraps its lines. With line feeds turned into blanks, the comparison doesn't depend
    // on where they break, and the final line feed becomes the blank at the end of the expected
    // text.
    std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
    // The paragraph was taken up to the end of the output, so this also requires it to be the last
    // one in the help.
    EXPECT_EQ(paragraph, "Template variables: " + list + " (see the README). ");
}
}  // namespace
