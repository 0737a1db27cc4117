#include "packer/check_settings.h"

#include "base/capacities.h"
#include "base/settings_area.h"
#include "base/wide_text.h"
#include "packer/embedded_files.h"
#include "packer/entry_names.h"
#include "packer/files.h"
#include "payload/check_record.h"
#include "payload/version_marker.h"
#include "templates/template_syntax.h"
#include "templates/template_variables.h"

const WindowFeature kWindowFeatures[2] = {{kFeatureProgressWindow, "--progress-window", "progress window"},
                                          {kFeatureFailureDialog, "--failure-dialog", "failure dialog"}};

namespace {
constexpr size_t kMaxResourceText = 1024;
constexpr size_t kMaxTemplateUnits = kMaxPathUnits;
// The settings area keeps room for the longest company and product text the check lets through.
static_assert(kCompanySettingUnits == kMaxResourceText + 1 && kProductSettingUnits == kMaxResourceText + 1);

bool hasControlCharacter(const std::u16string& text) {
    for (char16_t c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// One setting: checked by `check`, then kept in `field` as UTF-16.
template <typename Check>
void readText(const std::optional<std::string>& given, const char* name, std::u16string& field, Check check,
              Failure& failure) {
    if (!given) return;
    std::string why;
    if (!check(*given, why)) {
        fail(failure, Message::kBadSetting, {name, *given, why});
        return;
    }
    utf8ToUtf16(*given, field);
}
}  // namespace

std::string templateVariableList() {
    std::string list;
    for (size_t i = 0; const wchar_t* name = templateVariableName(i); ++i) {
        if (i != 0) list += ", ";
        // The names are ASCII.
        for (const wchar_t* c = name; *c != 0; ++c) list += static_cast<char>(*c);
    }
    return list;
}

bool checkTemplateSetting(const std::string& templateText, std::string& why) {
    std::u16string units;
    if (!utf8ToUtf16(templateText, units)) return why = say(Message::kNotUtf8), false;
    if (units.empty()) return why = say(Message::kTemplateEmpty), false;
    if (hasControlCharacter(units)) return why = say(Message::kControlCharacter), false;
    const std::wstring wide(units.begin(), units.end());
    // Only the text outside braces is sure to reach the path; variables may expand to less than
    // their names.
    size_t literal = 0;
    TemplatePiece piece;
    for (const wchar_t* at = wide.c_str(); readTemplatePiece(at, piece);) {
        if (piece.kind == TemplatePieceKind::kLiteral) literal += piece.length;
        // The launcher reads every name into a buffer of its own, dropped ones too, and aborts on a
        // longer one at every start.
        if (piece.kind != TemplatePieceKind::kLiteral && piece.length > kNameCapacity - 1) {
            return why = say(Message::kVariableNameTooLong, {std::to_string(kNameCapacity - 1)}), false;
        }
    }
    if (literal > kMaxTemplateUnits) {
        return why = say(Message::kTemplateFixedTextTooLong, {std::to_string(kMaxTemplateUnits)}), false;
    }
    // The launcher image holds the whole text, variable names included.
    if (units.size() >= kTemplateSettingUnits) {
        return why = say(Message::kTemplateOutgrowsArea,
                         {std::to_string(units.size()), std::to_string(kTemplateSettingUnits - 1)}),
               false;
    }
    wchar_t unknown[kMaxTemplateUnits + 1];
    if (!checkTemplateVariables(wide.c_str(), unknown, sizeof unknown / sizeof unknown[0])) {
        const std::wstring name(unknown);
        why = say(Message::kUnknownVariable,
                  {utf16ToUtf8(std::u16string(name.begin(), name.end())), templateVariableList()});
        return false;
    }
    return true;
}

bool readVersionSetting(const std::string& version, uint16_t numbers[4], std::string& why) {
    why = say(Message::kVersionSyntax);
    size_t parts = 0;
    for (size_t i = 0; i <= version.size(); ++parts) {
        size_t end = version.find('.', i);
        if (end == std::string::npos) end = version.size();
        const std::string part = version.substr(i, end - i);
        if (parts == 4 || part.empty() || part.size() > 5 ||
            part.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned long number = std::stoul(part);
        if ((part.size() > 1 && part[0] == '0') || number > 65535) return false;
        numbers[parts] = static_cast<uint16_t>(number);
        i = end + 1;
    }
    return parts == 4;
}

bool checkResourceText(const std::string& text, std::string& why) {
    std::u16string units;
    if (!utf8ToUtf16(text, units)) return why = say(Message::kNotUtf8), false;
    if (units.size() > kMaxResourceText) {
        return why = say(Message::kTextTooLong, {std::to_string(kMaxResourceText)}), false;
    }
    if (hasControlCharacter(units)) return why = say(Message::kControlCharacter), false;
    return true;
}

bool checkRemovalSetting(uint32_t days, const std::string& templateText, std::string& why) {
    if (days > kMaxRemovalDays) {
        return why = say(Message::kRemovalDaysOutOfRange,
                         {std::to_string(days), std::to_string(kMaxRemovalDays)}),
               false;
    }
    std::u16string units;
    // A template that isn't UTF-8 is refused as a template.
    if (!utf8ToUtf16(templateText, units)) return true;
    const std::wstring wide(units.begin(), units.end());
    if (lastComponentTellsVersionsApart(wide.c_str())) return true;
    const std::wstring component(lastTemplateComponent(wide.c_str()));
    why = say(Message::kRemovalNeedsVersions,
              {utf16ToUtf8(std::u16string(component.begin(), component.end()))});
    return false;
}

namespace {
// Whether `name` is `reserved` in any letter case.
bool isNamed(const std::u16string& name, const wchar_t* reserved) {
    size_t i = 0;
    for (; i < name.size() && reserved[i] != 0; ++i) {
        if (asciiLower(static_cast<wchar_t>(name[i])) != asciiLower(reserved[i])) return false;
    }
    return i == name.size() && reserved[i] == 0;
}

std::string utf8Of(const wchar_t* text) {
    std::u16string units;
    for (; *text != 0; ++text) units.push_back(static_cast<char16_t>(*text));
    return utf16ToUtf8(units);
}
}  // namespace

std::string reservedEntryName(const std::u16string& name, uint32_t features) {
    if ((features & kFeatureRemoveUnused) != 0 && isNamed(name, kMarkerName))
        return say(Message::kNamedLikeMarker, {utf8Of(kMarkerName)});
    if ((features & kFeatureQuickCheck) != 0 && isNamed(name, kCheckRecordName))
        return say(Message::kNamedLikeCheckRecord, {utf8Of(kCheckRecordName)});
    return "";
}

bool readSettings(const SettingsRequest& request, LauncherSettings& settings, Failure& failure) {
    settings = LauncherSettings{};
    settings.console = request.console;
    readText(request.templateText, "template", settings.templateText, checkTemplateSetting, failure);
    readText(request.company, "company", settings.company, checkResourceText, failure);
    readText(request.product, "product", settings.product, checkResourceText, failure);
    readText(
        request.version, "app-version", settings.version,
        [&](const std::string& text, std::string& why) {
            return readVersionSetting(text, settings.versionNumbers, why);
        },
        failure);
    if (request.removeUnusedAfterDays) {
        const uint32_t days = static_cast<uint32_t>(*request.removeUnusedAfterDays);
        std::string why;
        // Without a template, the default one, whose last component is "{VERSION}".
        if (request.templateText && !checkRemovalSetting(days, *request.templateText, why)) {
            fail(failure, Message::kBadSetting, {"remove-unused-after", std::to_string(days), why});
        }
        settings.features |= kFeatureRemoveUnused;
        settings.removeUnusedAfterDays = days;
    }
    // A console launcher writes its failures into the console it always has, and a window would only
    // stand in the way of the scripts that run it.
    for (const WindowFeature& window : kWindowFeatures) {
        if ((request.windowFeatures & window.feature) == 0) continue;
        if (request.console) fail(failure, Message::kWindowWithConsole, {window.option});
        settings.features |= window.feature;
    }
    if (request.quickCheck) settings.features |= kFeatureQuickCheck;
    // A file, read only once the command line holds nothing wrong.
    if (failure.status != 0) return false;
    std::vector<unsigned char> bytes;
    std::string why;
    if (!request.icon) {
        bytes.assign(kDefaultIcon, kDefaultIcon + kDefaultIconSize);
    } else if (!readWholeFile(pathFromUtf8(*request.icon), bytes, why)) {
        return fail(failure, Message::kBadIcon, {*request.icon, why});
    }
    if (!readIconFile(bytes, settings.icons, why)) {
        return fail(failure, Message::kBadIcon, {request.icon ? *request.icon : "(built-in)", why});
    }
    return true;
}
