#pragma once
// A launcher's settings as the command line gives them, and the same settings read and checked: a
// setting that would make every start fail, or that the version resource or the settings area can't
// hold, is refused with a reason. The first step of making a launcher, and all that `check` does.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packer/icon_file.h"
#include "packer/messages.h"

// The settings a launcher gets when the command line gives none: no company, and the product the
// output's name (launcher_description.h), so that launchers of different applications never share a
// directory by accident.
constexpr const char* kDefaultTemplate = "{CACHE_DIR}\\{PRODUCT}\\{VERSION}";
constexpr const char* kDefaultVersion = "1.0.0.0";

// As given, UTF-8; a setting that is not given is not checked (`check`), or has been given its
// default by the caller (making a launcher). A made launcher's settings area reads into the same
// request (inspect_launcher.h), so that one set of rules judges both.
struct SettingsRequest {
    std::optional<std::string> templateText;
    std::optional<std::string> company;
    std::optional<std::string> product;
    std::optional<std::string> version;
    std::optional<std::string> icon;  // an .ico file's path; not given: the built-in icon
    bool console = false;
    std::optional<std::string> removeUnusedAfterDays;  // days, 0 to kMaxRemovalDays; not given: none removed
    // Windows for starts that have no console, a GUI launcher's alone: kWindowFeatures' bits.
    uint32_t windowFeatures = 0;
    bool productFromOutput = false;  // the product is OUTPUT's name, not given: messages say so
    bool parallelUnpack = false;     // kFeatureParallelUnpack
    bool quickCheck = false;         // files whose size and time are as recorded are not read
    // Not empty: the made launcher whose settings area these were read from, as messages name it; a
    // refusal then says so, and its icon is in its resources, not among the settings.
    std::string madeLauncher;
};

// The settings that show a window: their bit in the settings area, their option, and how list names
// them.
struct WindowFeature {
    uint32_t feature;
    const char* option;
    const char* name;
};
extern const WindowFeature kWindowFeatures[2];

// How list names kFeatureParallelUnpack, and its option.
extern const char kParallelUnpackName[];
extern const char kParallelUnpackOption[];

// The most days a launcher may wait before it removes unused versions: ten years.
constexpr int kMaxRemovalDays = 3650;

// Checked, in the forms the launcher holds them.
struct LauncherSettings {
    std::u16string templateText;
    std::u16string company;
    std::u16string product;
    std::u16string version;
    uint16_t versionNumbers[4] = {};
    std::vector<IconImage> icons;
    bool console = false;
    uint32_t features = 0;               // kFeature... of base/settings_area.h
    uint32_t removeUnusedAfterDays = 0;  // with kFeatureRemoveUnused
};

// The launcher's template variables, "TEMP, PROGRAM, ...", in the order of its own table.
std::string templateVariableList();

// Reads every given setting into `settings`, the built-in icon when no icon is given. Every bad setting
// is reported, each on a line of its own and named as the command line spells it; one read from a made
// launcher says so. @return false with them in `failure`.
bool readSettings(const SettingsRequest& request, LauncherSettings& settings, Failure& failure);

// A number as every option and the version spell it: decimal digits only, leading zeros allowed, no
// sign and no spaces, at most `high`. @return false for anything else.
bool readNumberText(const std::string& text, uint32_t high, uint32_t& value);

// The UTF-16 units of a template's fixed text (`templateText` UTF-8): the least it expands to.
size_t templateFixedUnits(const std::string& templateText);

// The single checks. @return false with the reason in `why`.
bool checkTemplateSetting(const std::string& templateText, std::string& why);
bool readVersionSetting(const std::string& version, uint16_t numbers[4], std::string& why);
bool checkResourceText(const std::string& text, std::string& why);
// Removing unused versions from beside the directories `templateText` names.
bool checkRemovalSetting(const std::string& templateText, std::string& why);

// The texts the build puts into a template, as UTF-16.
struct TemplateTexts {
    std::u16string company;
    std::u16string product;
    std::u16string version;
    bool companyGiven = true;        // false: the default, empty company
    bool productKnown = true;        // false: components with {PRODUCT} are left alone
    bool productFromOutput = false;  // OUTPUT's name: a refusal says to give --product
    std::string madeLauncher;        // as SettingsRequest's
};

// The directory names a template makes of the build's texts and its fixed text: each component
// (between "\" or "/" outside braces) with {COMPANY}, {PRODUCT} and the version replaced by `texts`,
// judged as one name (judgeWindowsName); the fixed text judged as a path, where a drive, a share and
// ".." are legitimate. Components with a folder's or the launcher's path in them are left alone.
// @return false with a line for each setting that makes a name Windows can't hold, in `failure`.
bool checkTemplateNames(const std::string& templateText, const TemplateTexts& texts, Failure& failure);
