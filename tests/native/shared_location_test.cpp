// A launcher whose template is outside the user's own folders gets one warning line, saying who else
// may change what it runs there, when it is made and when it is checked; the status stays 0.
#include "packer/shared_location.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packer/entry_names.h"
#include "tests/common/case_name.h"
#include "tests/common/program_image.h"
#include "tests/native/packer_test_support.h"
#include "tests/native/test_image.h"

namespace {
// The expected wording is spelled out here, so a changed text in the packer fails these tests
// until both agree.
constexpr const char* kWarning = "warning: template '";
constexpr const char* kElsewhere = "whoever else can write there";
constexpr const char* kTemporary =
    "whoever else can write to the temporary folder (TMP or TEMP may name a shared one)";
constexpr const char* kLauncherFolder = "whoever else can write to the launcher's folder";

// A template as typed and the location its beginning should be judged to have.
struct LocationCase {
    const char* name;
    const char* templateText;
    TemplateLocation location;
};

std::ostream& operator<<(std::ostream& out, const LocationCase& c) {
    return out << c.name;
}

// The rows pin these rules: only {CACHE_DIR} or {HOME} at the very start counts as the user's own,
// in any letter case, and only when a slash, a backslash or the end follows. Dot-dot components
// are then counted: "a\..\b" goes 1, 0, 1 and stays below the folder, while "a\..\.." goes 1, 0,
// -1 and leaves it. Three dots, or two with a trailing space, count as climbing too.
const LocationCase kLocationCases[] = {
    {"Cache", "{CACHE_DIR}\\MyApp\\{VERSION}", TemplateLocation::kUsersOwn},
    {"Home", "{HOME}\\MyApp", TemplateLocation::kUsersOwn},
    {"CacheInAnyLetterCase", "{cache_dir}\\x", TemplateLocation::kUsersOwn},
    {"CacheAlone", "{CACHE_DIR}", TemplateLocation::kUsersOwn},
    {"CacheThenASlash", "{CACHE_DIR}/x/{VERSION}", TemplateLocation::kUsersOwn},
    {"DroppedNameBeforeHome", "{x{HOME}\\x", TemplateLocation::kUsersOwn},
    {"DotDotThatStaysBelow", "{CACHE_DIR}\\a\\..\\b", TemplateLocation::kUsersOwn},
    {"DotComponents", "{HOME}\\.\\x\\.", TemplateLocation::kUsersOwn},
    {"ProgramData", "C:\\ProgramData\\MyApp\\{VERSION}", TemplateLocation::kElsewhere},
    {"Share", "\\\\server\\share\\{PRODUCT}", TemplateLocation::kElsewhere},
    {"Relative", "MyApp\\{VERSION}", TemplateLocation::kElsewhere},
    {"ProductFirst", "{PRODUCT}\\{VERSION}", TemplateLocation::kElsewhere},
    {"CacheLater", "D:\\{CACHE_DIR}", TemplateLocation::kElsewhere},
    {"HomeGluedToAName", "{HOME}x", TemplateLocation::kElsewhere},
    {"CacheGluedToAVariable", "{CACHE_DIR}{PRODUCT}", TemplateLocation::kElsewhere},
    {"AboveHome", "{HOME}\\..\\Public\\x", TemplateLocation::kElsewhere},
    {"AboveTheCacheAtTheEnd", "{CACHE_DIR}\\a\\..\\..", TemplateLocation::kElsewhere},
    {"DotDotWithATrailingSpace", "{HOME}\\.. \\x", TemplateLocation::kElsewhere},
    {"ThreeDotsTakenAsClimbing", "{HOME}\\...\\x", TemplateLocation::kElsewhere},
    {"Temp", "{TEMP}\\x", TemplateLocation::kTemporary},
    {"ProgramDir", "{PROGRAM_DIR}\\x", TemplateLocation::kBesideLauncher},
    {"ProgramBase", "{PROGRAM_BASE}_files", TemplateLocation::kBesideLauncher},
    {"Program", "{program}.d", TemplateLocation::kBesideLauncher},
};

class Location : public testing::TestWithParam<LocationCase> {};

TEST_P(Location, OfTheTemplatesStart) {
    const LocationCase& c = GetParam();
    std::u16string text;
    // Stops the test when the conversion fails, since the checks below would then judge a text
    // that isn't the row's.
    ASSERT_TRUE(utf8ToUtf16(c.templateText, text));
    EXPECT_EQ(templateLocation(text), c.location);
    std::string line;
    // Ties the two functions together: a warning is due for every location except the user's own.
    // Its wording is left to the tests that run the command.
    EXPECT_EQ(sharedLocationWarning(text, false, line), c.location != TemplateLocation::kUsersOwn);
}

INSTANTIATE_TEST_SUITE_P(Templates, Location, testing::ValuesIn(kLocationCases), CaseName());

// Builds the complete line, with program name and newline, so that it can be compared with all of
// standard error. With removal set, the sentence goes on to name what the removal deletes;
// otherwise it ends after "runs".
std::string warningLine(const std::string& templateText, const char* writers, bool removal = false) {
    std::string line = std::string("tarvos-onefile: ") + kWarning + templateText +
                       "' is outside the user's own folders ({CACHE_DIR}, {HOME}): ";
    line += writers;
    line += " can change what the application runs";
    return line + (removal ? ", and what removing old versions deletes there\n" : "\n");
}

// The settings go unchanged to both check and the making of a launcher, so they have to be options
// that both accept.
struct WarningCase {
    const char* name;
    std::vector<std::string> settings;
    std::string err;  // all that standard error holds
};

std::ostream& operator<<(std::ostream& out, const WarningCase& c) {
    return out << c.name;
}

// An empty err means that nothing at all may be printed there. Removal alone causes no warning, as
// the Cache row shows; it only lengthens one that the template already causes. The last row passes
// no template and so covers the default.
const WarningCase kWarningCases[] = {
    {"ProgramData",
     {"--template", "C:\\ProgramData\\MyApp\\{VERSION}"},
     warningLine("C:\\ProgramData\\MyApp\\{VERSION}", kElsewhere)},
    {"ProgramDir", {"--template", "{PROGRAM_DIR}\\x"}, warningLine("{PROGRAM_DIR}\\x", kLauncherFolder)},
    {"Temp", {"--template", "{TEMP}\\x"}, warningLine("{TEMP}\\x", kTemporary)},
    {"RemovalInProgramData",
     {"--template", "C:\\ProgramData\\MyApp\\{VERSION}", "--remove-unused-after", "7"},
     warningLine("C:\\ProgramData\\MyApp\\{VERSION}", kElsewhere, true)},
    {"Cache", {"--template", "{CACHE_DIR}\\MyApp\\{VERSION}", "--remove-unused-after", "7"}, ""},
    {"Home", {"--template", "{HOME}\\MyApp"}, ""},
    {"DefaultTemplate", {"--product", "MyApp"}, ""},
};

class LocationWarning : public testing::TestWithParam<WarningCase> {
  protected:
    // Runs before each case, and dir_ belongs to the test object, so no case sees another's
    // out.exe.
    void SetUp() override {
        const std::vector<unsigned char> image = makeTestImage();
        writeFile(dir_ / "image.exe", std::string(image.begin(), image.end()));
        writeFile(dir_ / "app" / "main.exe", programImage("main\n"));
    }

    // Puts the options and the row's settings before the three positional arguments. Each call
    // writes the same out.exe, so a second call in one test replaces the launcher that the first
    // one made.
    ProgramRun make(const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"--image", (dir_ / "image.exe").string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), GetParam().settings.begin(), GetParam().settings.end());
        arguments.insert(arguments.end(), {(dir_ / "app").string(), "main.exe", (dir_ / "out.exe").string()});
        return runPacker(arguments);
    }

    TempDir dir_;
};

// Expects the same text at three points: for settings on the command line, while the launcher is
// made, and when the finished launcher is checked.
TEST_P(LocationWarning, WhenMadeAndWhenChecked) {
    const WarningCase& c = GetParam();
    std::vector<std::string> check = {"check"};
    check.insert(check.end(), c.settings.begin(), c.settings.end());
    const ProgramRun checked = runPacker(check);
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.err, c.err);

    const ProgramRun made = make({});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, c.err);
    // No settings are passed here, so the warning has to come from the template stored in the
    // launcher. The make above must have succeeded first.
    const ProgramRun launcher = runPacker({"check", (dir_ / "out.exe").string()});
    EXPECT_EQ(launcher.status, 0) << launcher.err;
    EXPECT_EQ(launcher.err, c.err);
    // list shows the template and judges nothing.
    EXPECT_EQ(runPacker({"list", (dir_ / "out.exe").string()}).err, "");

    // -q prints only errors; CMake, which makes launchers with -q, shows what its check says.
    const ProgramRun quiet = make({"-q"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

INSTANTIATE_TEST_SUITE_P(Settings, LocationWarning, testing::ValuesIn(kWarningCases), CaseName());

// With a setting refused beside an accepted template, check names both.
TEST(LocationWarningWithAFailure, ComesBeforeTheRefusals) {
    const ProgramRun run = runPacker({"check", "--template", "{TEMP}\\x", "--app-version", "1"});
    EXPECT_EQ(run.status, 2);
    // rfind with position 0 can match only at the start, so this tests for a prefix: the warning
    // must be the first thing printed, and the refusal may follow it.
    EXPECT_EQ(run.err.rfind(warningLine("{TEMP}\\x", kTemporary), 0), 0u) << run.err;
    EXPECT_NE(run.err.find("app-version '1' can't be used"), std::string::npos) << run.err;
}
}  // namespace
