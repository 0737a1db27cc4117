#include "packer/check_settings.h"

#include <algorithm>

#include "base/capacities.h"
#include "base/settings_area.h"
#include "base/wide_text.h"
#include "packer/embedded_files.h"
#include "packer/entry_names.h"
#include "packer/files.h"
#include "packer/name_rules.h"
#include "removal/version_marker.h"
#include "templates/template_syntax.h"
#include "templates/template_variables.h"

const WindowFeature kWindowFeatures[2] = {{kFeatureProgressWindow, "--progress-window", "progress window"},
                                          {kFeatureFailureDialog, "--failure-dialog", "failure dialog"}};
const char kParallelUnpackName[] = "parallel unpack";
const char kParallelUnpackOption[] = "--parallel-unpack";

namespace {
constexpr size_t kMaxResourceText = 1024;
constexpr size_t kMaxTemplateUnits = kMaxPathUnits;
// The settings area keeps room for the longest company and product text the check lets through.
static_assert(kCompanySettingUnits == kMaxResourceText + 1 && kProductSettingUnits == kMaxResourceText + 1);

// Counts the ASCII control characters only: a tab (0x09) or a delete (0x7F) is found, while a unit
// from 0x80 up passes.
bool hasControlCharacter(const std::u16string& text) {
    for (char16_t c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// A refused setting, named as the command line spells it; one read from `madeLauncher` says so, and
// counts as a fault of that file rather than of the command line.
bool refuseSetting(const std::string& madeLauncher, const char* option, const std::string& value,
                   const std::string& why, Failure& failure) {
    if (madeLauncher.empty()) return fail(failure, Message::kBadSetting, {option, value, why});
    return fail(failure, Message::kLauncherSettingRefused, {madeLauncher, option, value, why});
}

// One setting: checked by `check`, then kept in `field` as UTF-16.
// @return false when it is given and refused.
template <typename Check>
bool readText(const SettingsRequest& request, const std::optional<std::string>& given, const char* name,
              std::u16string& field, Check check, Failure& failure) {
    if (!given) return true;
    std::string why;
    if (!check(*given, why)) return refuseSetting(request.madeLauncher, name, *given, why, failure);
    utf8ToUtf16(*given, field);
    return true;
}
}  // namespace

std::string templateVariableList() {
    std::string list;
    // The table of names ends with a null pointer, which ends the loop.
    for (size_t i = 0; const wchar_t* name = templateVariableName(i); ++i) {
        if (i != 0) list += ", ";
        // The names are ASCII.
        for (const wchar_t* c = name; *c != 0; ++c) list += static_cast<char>(*c);
    }
    return list;
}

size_t templateFixedUnits(const std::string& templateText) {
    std::u16string units;
    utf8ToUtf16(templateText, units);
    const std::wstring wide(units.begin(), units.end());
    size_t literal = 0;
    TemplatePiece piece;
    for (const wchar_t* at = wide.c_str(); readTemplatePiece(at, piece);) {
        if (piece.kind == TemplatePieceKind::kLiteral) literal += piece.length;
    }
    return literal;
}

// Goes from the cheap tests of the whole text to its pieces, then to the names of the variables.
// The first test that fails gives the reason, so a template with two faults shows one of them.
bool checkTemplateSetting(const std::string& templateText, std::string& why) {
    std::u16string units;
    if (!utf8ToUtf16(templateText, units)) return why = say(Message::kNotUtf8), false;
    if (units.empty()) return why = say(Message::kTemplateEmpty), false;
    if (hasControlCharacter(units)) return why = say(Message::kControlCharacter), false;
    // The template functions take wchar_t; each UTF-16 unit is widened by itself, so the lengths
    // counted below are still UTF-16 units.
    const std::wstring wide(units.begin(), units.end());
    // Only the text outside braces is sure to reach the path; variables may expand to less than
    // their names.
    size_t literal = 0;
    TemplatePiece piece;
    for (const wchar_t* at = wide.c_str(); readTemplatePiece(at, piece);) {
        // For "{TEMP}\tool-{VERSION}" only "\tool-" is counted, 6 units.
        if (piece.kind == TemplatePieceKind::kLiteral) literal += piece.length;
        // The launcher reads every name into a buffer of its own, dropped ones too, and aborts on a
        // longer one at every start.
        if (piece.kind != TemplatePieceKind::kLiteral && piece.length > kNameCapacity - 1) {
            return why = say(Message::kVariableNameTooLong, {std::to_string(kNameCapacity - 1)}), false;
        }
    }
    // This limit is about the path a start would make; the next one is about the room the
    // template's own text needs. A template of many variables can pass the first and fail the
    // second.
    if (literal > kMaxTemplateUnits) {
        return why = say(Message::kTemplateFixedTextTooLong, {std::to_string(kMaxTemplateUnits)}), false;
    }
    // The launcher image holds the whole text, variable names included.
    if (units.size() >= kTemplateSettingUnits) {
        // A text of exactly kTemplateSettingUnits units is refused too, since the last unit of the
        // field is the terminator.
        return why = say(Message::kTemplateOutgrowsArea,
                         {std::to_string(units.size()), std::to_string(kTemplateSettingUnits - 1)}),
               false;
    }
    // Receives the name that checkTemplateVariables objects to, for the message.
    wchar_t unknown[kMaxTemplateUnits + 1];
    if (!checkTemplateVariables(wide.c_str(), unknown, sizeof unknown / sizeof unknown[0])) {
        const std::wstring name(unknown);
        why = say(Message::kUnknownVariable,
                  {utf16ToUtf8(std::u16string(name.begin(), name.end())), templateVariableList()});
        return false;
    }
    return true;
}

bool readNumberText(const std::string& text, uint32_t high, uint32_t& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    uint64_t number = 0;
    for (char digit : text) {
        number = number * 10 + static_cast<uint64_t>(digit - '0');
        if (number > high) return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

bool readVersionSetting(const std::string& version, uint16_t numbers[4], std::string& why) {
    why = say(Message::kVersionSyntax);
    size_t parts = 0;
    for (size_t i = 0; i <= version.size(); ++parts) {
        size_t end = version.find('.', i);
        if (end == std::string::npos) end = version.size();
        uint32_t number = 0;
        if (parts == 4 || !readNumberText(version.substr(i, end - i), 65535, number)) return false;
        numbers[parts] = static_cast<uint16_t>(number);
        i = end + 1;
    }
    return parts == 4;
}

bool checkResourceText(const std::string& text, std::string& why) {
    std::u16string units;
    if (!utf8ToUtf16(text, units)) return why = say(Message::kNotUtf8), false;
    // Counted in UTF-16 units, the measure of the settings area, so a character outside the basic
    // plane counts as two.
    if (units.size() > kMaxResourceText) {
        return why = say(Message::kTextTooLong, {std::to_string(kMaxResourceText)}), false;
    }
    if (hasControlCharacter(units)) return why = say(Message::kControlCharacter), false;
    return true;
}

bool checkRemovalSetting(const std::string& templateText, std::string& why) {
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
// A component of a template, between separators outside braces, as the build's texts make it.
struct TemplateComponent {
    std::u16string text;                  // with the build's texts in place, a per-run value as kRunSample
    size_t literalUnits = 0;              // of the text outside braces
    size_t variables = 0;                 // the variables in it
    std::vector<TemplateVariable> texts;  // of them, {COMPANY}, {PRODUCT} and the version's
    bool runValue = false;                // {PID}, {TIME}, {TIME_US} or {RANDOM} among them
    bool path = false;                    // a folder or the launcher's path, whose value has separators
};

// What a per-run value stands for while judging: digits, letters, "-" and "_" are all a start writes,
// and two of them never end a device name (COM1).
constexpr char16_t kRunSample[] = u"00";

struct TextVariable {
    TemplateVariable variable;
    const char* shown;
    const char* option;
};
const TextVariable kTextVariables[] = {
    {TemplateVariable::kCompany, "{COMPANY}", "--company"},
    {TemplateVariable::kProduct, "{PRODUCT}", "--product"},
    {TemplateVariable::kVersion, "{VERSION}", "--app-version"},
    {TemplateVariable::kFileVersion, "{FILE_VERSION}", "--app-version"},
    {TemplateVariable::kProductVersion, "{PRODUCT_VERSION}", "--app-version"},
};

const TextVariable* textVariable(TemplateVariable variable) {
    for (const TextVariable& text : kTextVariables) {
        if (text.variable == variable) return &text;
    }
    return nullptr;
}

const std::u16string& textOf(TemplateVariable variable, const TemplateTexts& texts) {
    if (variable == TemplateVariable::kCompany) return texts.company;
    if (variable == TemplateVariable::kProduct) return texts.product;
    return texts.version;
}

void addVariable(TemplateComponent& component, TemplateVariable variable, const TemplateTexts& texts) {
    ++component.variables;
    switch (variable) {
        case TemplateVariable::kPid:
        case TemplateVariable::kTime:
        case TemplateVariable::kTimeUs:
        case TemplateVariable::kRandom:
            component.text += kRunSample;
            component.runValue = true;
            return;
        default:
            break;
    }
    if (textVariable(variable) == nullptr) {
        component.path = true;
        return;
    }
    component.text += textOf(variable, texts);
    component.texts.push_back(variable);
}

std::vector<TemplateComponent> templateComponents(const std::u16string& templateText,
                                                  const TemplateTexts& texts) {
    std::vector<TemplateComponent> components(1);
    const std::wstring wide(templateText.begin(), templateText.end());
    TemplatePiece piece;
    for (const wchar_t* at = wide.c_str(); readTemplatePiece(at, piece);) {
        if (piece.kind == TemplatePieceKind::kName) {
            addVariable(components.back(), findTemplateVariable(piece.text, piece.length), texts);
        } else if (piece.kind == TemplatePieceKind::kLiteral) {
            for (size_t i = 0; i < piece.length; ++i) {
                if (piece.text[i] == L'\\' || piece.text[i] == L'/') {
                    components.emplace_back();
                    continue;
                }
                components.back().text.push_back(static_cast<char16_t>(piece.text[i]));
                ++components.back().literalUnits;
            }
        }
    }
    return components;
}

bool isDrive(const std::u16string& text) {
    return text.size() == 2 && text[1] == u':' &&
           ((text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z'));
}

// The fixed text of a template is read as a path: "." and "..", doubled separators, a drive first,
// the "\\" of a share and the "\\?\" or "\\.\" before a path are all legitimate there. @return whether
// component `index`, all fixed text, is one of those.
bool isPathSyntax(const std::vector<TemplateComponent>& components, size_t index) {
    const std::u16string& text = components[index].text;
    if (text.empty() || text == u"." || text == u"..") return true;
    const bool prefixed = components.size() > 2 && components[0].text.empty() && components[1].text.empty() &&
                          (components[2].text == u"?" || components[2].text == u".");
    if (index == 2 && prefixed) return true;
    return isDrive(text) && (index == 0 || (index == 3 && prefixed));
}

// A component that only {COMPANY} makes, with no company given, goes away as it always did:
// "{CACHE_DIR}\{COMPANY}\{PRODUCT}" without one is the product's directory in the cache.
bool vanishesWithoutCompany(const TemplateComponent& component, const TemplateTexts& texts) {
    return component.text.empty() && !texts.companyGiven && component.variables == component.texts.size() &&
           std::all_of(component.texts.begin(), component.texts.end(),
                       [](TemplateVariable v) { return v == TemplateVariable::kCompany; });
}

// Names each setting that goes into `component`, whose name Windows can't hold for `reason`.
void blameTexts(const TemplateComponent& component, const std::string& reason, const TemplateTexts& texts,
                Failure& failure) {
    std::vector<std::string> blamed;
    for (TemplateVariable variable : component.texts) {
        const TextVariable& text = *textVariable(variable);
        if (std::find(blamed.begin(), blamed.end(), text.option) != blamed.end()) continue;
        blamed.push_back(text.option);
        const bool whole = component.literalUnits == 0 && component.variables == 1;
        const std::string why =
            whole ? say(Message::kTemplateMakesName, {text.shown, reason})
                  : say(Message::kTemplateMakesPartOfName, {text.shown, utf16ToUtf8(component.text), reason});
        const std::string value = utf16ToUtf8(textOf(variable, texts));
        if (variable == TemplateVariable::kProduct && texts.productFromOutput) {
            fail(failure, Message::kBadDefaultProduct, {value, why});
        } else {
            refuseSetting(texts.madeLauncher, text.option, value, why, failure);
        }
    }
}
}  // namespace

bool checkTemplateNames(const std::string& templateText, const TemplateTexts& texts, Failure& failure) {
    std::u16string units;
    if (!utf8ToUtf16(templateText, units)) return true;
    const std::vector<TemplateComponent> components = templateComponents(units, texts);
    const size_t before = failure.lines.size();
    for (size_t i = 0; i < components.size(); ++i) {
        const TemplateComponent& component = components[i];
        if (component.path || vanishesWithoutCompany(component, texts)) continue;
        if (!texts.productKnown && std::find(component.texts.begin(), component.texts.end(),
                                             TemplateVariable::kProduct) != component.texts.end())
            continue;
        if (component.variables == 0 && isPathSyntax(components, i)) continue;
        const NameJudgement judgement = judgeWindowsName(component.text);
        if (judgement.fault == NameFault::kNone) continue;
        const std::string reason = nameFaultReason(judgement, component.text);
        if (component.texts.empty()) {
            refuseSetting(texts.madeLauncher, "--template", templateText, reason, failure);
        } else {
            blameTexts(component, reason, texts, failure);
        }
    }
    return failure.lines.size() == before;
}

bool readSettings(const SettingsRequest& request, LauncherSettings& settings, Failure& failure) {
    settings = LauncherSettings{};
    settings.console = request.console;
    const bool templateRead = readText(request, request.templateText, "--template", settings.templateText,
                                       checkTemplateSetting, failure);
    const bool companyRead =
        readText(request, request.company, "--company", settings.company, checkResourceText, failure);
    const bool productRead =
        readText(request, request.product, "--product", settings.product, checkResourceText, failure);
    const bool versionRead = readText(
        request, request.version, "--app-version", settings.version,
        [&](const std::string& text, std::string& why) {
            return readVersionSetting(text, settings.versionNumbers, why);
        },
        failure);
    const std::string templateText = request.templateText.value_or(kDefaultTemplate);
    // The directory names the template makes, of the texts as given: without a template, of the
    // default one; without a version, of the default version.
    if (templateRead && companyRead && productRead && versionRead) {
        TemplateTexts texts;
        texts.company = settings.company;
        texts.companyGiven = request.company.has_value();
        texts.product = settings.product;
        texts.productKnown = request.product.has_value();
        texts.productFromOutput = request.productFromOutput;
        texts.madeLauncher = request.madeLauncher;
        utf8ToUtf16(request.version.value_or(kDefaultVersion), texts.version);
        checkTemplateNames(templateText, texts, failure);
    }
    if (request.removeUnusedAfterDays) {
        const std::string& given = *request.removeUnusedAfterDays;
        const char* option = "--remove-unused-after";
        uint32_t days = 0;
        std::string why;
        if (!readNumberText(given, kMaxRemovalDays, days)) {
            // The command line's text is refused as each of its numbers is; a launcher holds a number,
            // one too large.
            const std::string most = std::to_string(kMaxRemovalDays);
            if (request.madeLauncher.empty()) {
                fail(failure, Message::kNotANumber, {option, "0", most, given});
            } else {
                refuseSetting(request.madeLauncher, option, given,
                              say(Message::kRemovalDaysOutOfRange, {given, most}), failure);
            }
        } else if (!checkRemovalSetting(templateText, why)) {
            refuseSetting(request.madeLauncher, option, given, why, failure);
        }
        settings.features |= kFeatureRemoveUnused;
        settings.removeUnusedAfterDays = days;
    }
    // A console launcher writes its failures into the console it always has, and a window would only
    // stand in the way of the scripts that run it.
    for (const WindowFeature& window : kWindowFeatures) {
        if ((request.windowFeatures & window.feature) == 0) continue;
        const std::string why = say(Message::kWindowNeedsGui);
        if (request.console && request.madeLauncher.empty()) {
            fail(failure, Message::kWindowWithConsole, {window.option, why});
        } else if (request.console) {
            fail(failure, Message::kLauncherWindowWithConsole, {request.madeLauncher, window.option, why});
        }
        settings.features |= window.feature;
    }
    if (request.parallelUnpack) settings.features |= kFeatureParallelUnpack;
    if (request.quickCheck) settings.features |= kFeatureQuickCheck;
    // A file, read only once the command line holds nothing wrong.
    if (failure.status != 0) return false;
    if (!request.madeLauncher.empty()) return true;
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
