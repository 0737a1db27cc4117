// What tarvos-onefile prints can't drive the terminal: every name, path and setting text in its messages
// and listings shows controls escaped, whether it comes from the command line, a directory, a container
// or a made launcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/settings_area.h"
#include "packer/messages.h"
#include "packer/printable_text.h"
#include "tests/common/case_name.h"
#include "tests/common/program_image.h"
#include "tests/native/packer_test_support.h"
#include "tests/native/test_containers.h"
#include "tests/native/test_image.h"

namespace fs = std::filesystem;

namespace {
// One input and the exact text expected for it. Both are std::string, since an input may hold a
// NUL byte.
struct EscapeCase {
    const char* name;
    std::string text;
    std::string shown;
};

// GoogleTest prints a parameter through this operator. Without it, a dump of the object's bytes
// would stand in for the row's name.
std::ostream& operator<<(std::ostream& out, const EscapeCase& c) {
    return out << c.name;
}

const EscapeCase kEscapeCases[] = {
    {"Plain", "app/data.txt", "app/data.txt"},
    {"WindowsPathKeepsItsBackslashes", "C:\\ProgramData\\{VERSION}\\", "C:\\ProgramData\\{VERSION}\\"},
    {"NonLatinLettersAndEmoji", "d\xC3\xA9j\xC3\xA0 \xE6\x97\xA5\xE6\x9C\xAC \xE2\x98\x83 \xF0\x9F\x98\x80",
     "d\xC3\xA9j\xC3\xA0 \xE6\x97\xA5\xE6\x9C\xAC \xE2\x98\x83 \xF0\x9F\x98\x80"},
    {"Escape", "a\x1b[2Jb", "a\\x1b[2Jb"},
    {"OperatingSystemCommand", "\x1b]0;PWNED\x07", "\\x1b]0;PWNED\\x07"},
    {"Bell", "\x07", "\\x07"},
    {"CarriageReturn", "safe\revil", "safe\\x0devil"},
    {"NewlineAndTab", "a\nb\tc", "a\\x0ab\\x09c"},
    {"Nul", std::string("a\0b", 3), "a\\x00b"},
    {"Delete", "a\x7F", "a\\x7f"},
    {"FirstAndLastC1", "\xC2\x80 \xC2\x9F", "\\u0080 \\u009f"},
    {"C1ControlSequenceIntroducer",
     "\xC2\x9B"
     "2J",
     "\\u009b2J"},
    {"NoBreakSpaceIsNoControl",
     "a\xC2\xA0"
     "b",
     "a\xC2\xA0"
     "b"},
    {"ArabicLetterMark", "\xD8\x9C", "\\u061c"},
    {"LeftAndRightMarks", "\xE2\x80\x8E\xE2\x80\x8F", "\\u200e\\u200f"},
    {"EmbeddingsAndOverrides", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE",
     "\\u202a\\u202b\\u202c\\u202d\\u202e"},
    {"Isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
    {"RightToLeftOverrideInAName", "invoice\xE2\x80\xAEgpj.exe", "invoice\\u202egpj.exe"},
    {"NeighboursOfTheBidirectionalControls", "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
     "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
    {"LoneSurrogates", "\xED\xA0\x80 \xED\xBF\xBF", "\\ud800 \\udfff"},
    {"ByteThatStartsNothing",
     "a\xFF"
     "b\x80",
     "a\\xffb\\x80"},
    {"SequenceCutShort", "a\xE2\x80", "a\\xe2\\x80"},
    {"OverlongEscape", "\xC0\x9B\xE0\x80\x9B", "\\xc0\\x9b\\xe0\\x80\\x9b"},
    {"BeyondUnicode", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    {"AnEscapeAsText", "a\\x1b\\u202e", "a\\x1b\\u202e"},
};

class PrintableText : public testing::TestWithParam<EscapeCase> {};

TEST_P(PrintableText, EscapesWhatATerminalActsOnAndOnlyThat) {
    const EscapeCase& c = GetParam();
    const std::string shown = printableText(c.text);
    EXPECT_EQ(shown, c.shown);
    // Escaped text can pass through again when one message becomes a value in another. The result
    // holds nothing left to escape, and backslashes are kept, so a second pass must change
    // nothing.
    EXPECT_EQ(printableText(shown), shown) << "escaping twice changes the text";
}

INSTANTIATE_TEST_SUITE_P(Rows, PrintableText, testing::ValuesIn(kEscapeCases), CaseName());

// Values are escaped where they enter a message, also inside a reason that is itself a value; the
// messages' own texts are not.
TEST(Say, EscapesEveryValue) {
    // The apostrophe in the value stays, although the message puts its own quotes around the first
    // value; only the tab and the escape character change.
    EXPECT_EQ(say(Message::kCannotRead, {"a\x1b[2J", "it's\tgone"}),
              "cannot read 'a\\x1b[2J': it's\\x09gone");
    // The reason is escaped when it is made and goes through say() again as a value of the outer
    // message. The expected text has a single backslash before x0d, so the second pass must leave
    // the first one's result alone.
    const std::string reason = say(Message::kSameOnWindows, {"A\r", "a\r", "file"});
    EXPECT_EQ(say(Message::kCannotPack, {"dir", reason}),
              "cannot pack 'dir': 'A\\x0d' and 'a\\x0d' would be the same file on Windows, which ignores "
              "letter case");
}

// Whether `text` holds anything a terminal acts on, other than the line ends the command writes.
std::string rawControls(const std::string& text) {
    // Collects the byte offsets of what it finds, so an empty result means none and a failed
    // comparison shows where to look. It doesn't call printableText, so an error there can't hide
    // itself here.
    std::string found;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Past the end these are 0, which lies in none of the ranges below, so a sequence cut off
        // by the end of the text doesn't match.
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const unsigned char third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
        // Matches the UTF-8 bytes directly: C2 80 to C2 9F are the C1 controls, D8 9C is U+061C,
        // ED followed by A0 or more is a surrogate, and the E2 lines cover U+200E and U+200F,
        // U+202A to U+202E, and U+2066 to U+2069. The lead bytes are never continuation bytes, so
        // testing at each offset can't match inside another character.
        const bool control = (c < 0x20 && c != '\n') || c == 0x7F ||
                             (c == 0xC2 && next >= 0x80 && next <= 0x9F) || (c == 0xD8 && next == 0x9C) ||
                             (c == 0xED && next >= 0xA0) ||
                             (c == 0xE2 && next == 0x80 && (third == 0x8E || third == 0x8F)) ||
                             (c == 0xE2 && next == 0x80 && third >= 0xAA && third <= 0xAE) ||
                             (c == 0xE2 && next == 0x81 && third >= 0xA6 && third <= 0xA9);
        if (control) found += "at " + std::to_string(i) + " ";
    }
    return found;
}

// Gives the low byte of each unit first and ends with a zero unit: U+202E becomes 2E 20, then 00
// 00.
std::string utf16Bytes(const std::u16string& text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes + std::string(2, '\0');
}

// A directory, a container and a launcher whose names and settings hold controls.
class PrintedNames : public testing::Test {
  protected:
    // Runs once for the suite, and the order matters: the image and the app directory must exist
    // before the packer makes made.exe, and controls.exe is a patched copy of that. The cases then
    // share these files and write only their own outputs beside them.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const std::vector<unsigned char> image = makeTestImage();
        writeFile(*dir_ / "image.exe", std::string(image.begin(), image.end()));
        writeFile(*dir_ / "app" / "main.exe", programImage("main\n"));
        writeFile(*dir_ / "app" / "invoice\u202Egpj.exe", "bidi\n");
        // Kept apart from app because the packer refuses to pack a name with an escape character,
        // while the direction override in app's second file is accepted.
        writeFile(*dir_ / "hostile" / "main.exe", programImage("main\n"));
        writeFile(*dir_ / "hostile" / "evil\x1b]0;PWNED\x07\x1b[2J.txt", "osc\n");
        std::vector<TestRecord> records;
        for (const std::u16string& name :
             {std::u16string(u"main.exe"), std::u16string(u"evil\x1b]0;PWNED\x07.txt"),
              std::u16string(u"clear\x1b[2J\x1b[H.txt"), std::u16string(u"over\rwrite.txt"),
              std::u16string(u"bell\a.txt"), std::u16string(u"invoice\u202Egpj.exe"),
              std::u16string(u"isolate\u2067x\u2069.txt"),
              std::u16string(1, char16_t(0xD800)) + u"lone.txt"}) {
            // The checksum matches the content, so the names are the only unusual part of these
            // records.
            records.push_back({name, "data\n", expectedChecksum("data\n")});
        }
        writeFile(*dir_ / "controls.container", writtenContainer(records));
        const ProgramRun made = runPacker({"-q", "--image", (*dir_ / "image.exe").string(), "--template",
                                           "{CACHE_DIR}\\ok\\{VERSION}", (*dir_ / "app").string(), "main.exe",
                                           (*dir_ / "made.exe").string()});
        ASSERT_EQ(made.status, 0) << made.err;
        // The settings as another program may have written them.
        std::string bytes = readFile(*dir_ / "made.exe");
        const size_t area = test_image::kSettingsOffset;
        // Overwrites exactly as many bytes as it writes, so the file keeps its length and
        // everything behind the field its place: "P\rQ" takes 3 * 2 + 2 = 8 bytes. The terminator
        // ends the new text even where a longer old one remains behind it. Nothing checks the
        // length, so a text has to fit its field.
        const auto put = [&](size_t offset, const std::u16string& text) {
            const std::string field = utf16Bytes(text);
            bytes.replace(area + offset, field.size(), field);
        };
        // Written after the packer has run, because it refuses such values on the command line, as
        // the SettingOnTheCommandLine row shows for product and version.
        put(kSettingsTemplateOffset, u"C:\\Shared\\\x1b]0;T\a\\{VERSION}");
        put(kSettingsCompanyOffset, u"Co\u202E");
        put(kSettingsProductOffset, u"P\rQ");
        put(kSettingsVersionOffset, u"1.0.0.0\x1b[8m");
        writeFile(*dir_ / "controls.exe", bytes);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir* dir_;
};

// Set only between SetUpTestSuite and TearDownTestSuite; withDir() dereferences it, so it can be
// called only from a running test.
TempDir* PrintedNames::dir_ = nullptr;

// "{dir}" in the arguments and the expected texts stands for the directory of the files above.
struct PrintedCase {
    // One command line with the exit status and the pieces of output expected from it. An empty
    // list demands nothing of that stream beyond the check for raw controls.
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> out;  // each found in standard output
    std::vector<std::string> err;  // each found in standard error
};

std::ostream& operator<<(std::ostream& out, const PrintedCase& c) {
    return out << c.name;
}

// PrintedNames already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class PrintedEscaped : public PrintedNames, public testing::WithParamInterface<PrintedCase> {
  protected:
    // The table is built before the directory exists, so its place is filled in while a test runs.
    // The search goes on behind the inserted path, so a path that itself held "{dir}" couldn't
    // make the loop endless. The 5 is the length of "{dir}".
    static std::string withDir(std::string text) {
        const std::string dir = dir_->path().string();
        for (size_t at = text.find("{dir}"); at != std::string::npos;
             at = text.find("{dir}", at + dir.size())) {
            text.replace(at, 5, dir);
        }
        return text;
    }
};

// Expands to two elements of an argument list. A row adds the application directory, the main
// program and the output path, in that order.
#define MAKE "--image", "{dir}/image.exe"

// In these rows status 2 goes with a refused option or setting on the command line, 1 with a
// problem in files or in a launcher's stored settings, and 0 with success, even when a warning is
// printed. Where a path's separator stands before an escape, the output has two backslashes in a
// row: "Shared\" followed by "\x1b". Parts that end in a newline also prove that nothing follows
// the value on its line.
const PrintedCase kPrintedCases[] = {
    {"ListOfAContainer",
     {"list", "{dir}/controls.container"},
     0,
     {"  evil\\x1b]0;PWNED\\x07.txt\n", "  clear\\x1b[2J\\x1b[H.txt\n", "  over\\x0dwrite.txt\n",
      "  bell\\x07.txt\n", "  invoice\\u202egpj.exe\n", "  isolate\\u2067x\\u2069.txt\n",
      "  \\ud800lone.txt\n"},
     {}},
    {"ListOfALauncher",
     {"list", "{dir}/controls.exe"},
     0,
     {"template   C:\\Shared\\\\x1b]0;T\\x07\\{VERSION}\n", "company    Co\\u202e\n", "product    P\\x0dQ\n",
      "version    1.0.0.0\\x1b[8m\n", "  invoice\\u202egpj.exe\n"},
     {}},
    {"CheckOfALauncher",
     {"check", "{dir}/controls.exe"},
     1,
     {"product    P\\x0dQ\n"},
     {"--template 'C:\\Shared\\\\x1b]0;T\\x07\\{VERSION}' read from the launcher can't be used: it contains "
      "a "
      "control",
      "--product 'P\\x0dQ' read from the launcher can't be used",
      "--app-version '1.0.0.0\\x1b[8m' read from the launcher can't be used",
      "warning: template 'C:\\Shared\\\\x1b]0;T\\x07\\{VERSION}' is outside"}},
    {"FileOfTheApplication",
     {MAKE, "{dir}/hostile", "main.exe", "{dir}/out.exe"},
     1,
     {},
     {"cannot pack '{dir}/hostile/evil\\x1b]0;PWNED\\x07\\x1b[2J.txt': it holds the control character "
      "U+001B"}},
    {"SettingOnTheCommandLine",
     {"check", "--product", "P\x1b]0;x\x07", "--app-version", "1.2.3.\xC2\x9B"},
     2,
     {},
     {"product 'P\\x1b]0;x\\x07' can't be used", "app-version '1.2.3.\\u009b' can't be used"}},
    {"UnknownOption", {"check", "--\x1b[31mred"}, 2, {}, {"unknown option '--\\x1b[31mred'"}},
    {"MissingApplicationDirectory",
     {MAKE, "{dir}/gone\r\x1b[2K", "main.exe", "{dir}/out.exe"},
     1,
     {},
     {"application directory '{dir}/gone\\x0d\\x1b[2K' not found"}},
    {"MissingMainProgram",
     {MAKE, "{dir}/app", "m\u202Eexe.txt", "{dir}/out.exe"},
     1,
     {},
     {"main program 'm\\u202eexe.txt' not found"}},
    {"MadeLauncher",
     {MAKE, "--product", "P", "{dir}/app", "main.exe", "{dir}/a\u202Eb.exe"},
     0,
     {"{dir}/a\\u202eb.exe: "},
     {}},
    {"SharedLocationWarning",
     {"check", "--template", "C:\\Shared\u202E\\{VERSION}"},
     0,
     {},
     {"warning: template 'C:\\Shared\\u202e\\{VERSION}' is outside"}},
};

TEST_P(PrintedEscaped, InEveryMessageAndListing) {
    const PrintedCase& c = GetParam();
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) arguments.push_back(withDir(argument));
    const ProgramRun run = runPacker(arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Scans the complete output, so a control that slips through in a line no row mentions fails
    // too. The searches below then prove that the values were shown escaped and not just left out.
    EXPECT_EQ(rawControls(run.out), "") << run.out;
    EXPECT_EQ(rawControls(run.err), "") << run.err;
    for (const std::string& part : c.out) {
        // The expected part gets the same directory filled in as the arguments did, since messages
        // repeat the path they were given.
        EXPECT_NE(run.out.find(withDir(part)), std::string::npos) << part << "\nin: " << run.out;
    }
    for (const std::string& part : c.err) {
        EXPECT_NE(run.err.find(withDir(part)), std::string::npos) << part << "\nin: " << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintedEscaped, testing::ValuesIn(kPrintedCases), CaseName());
}  // namespace
