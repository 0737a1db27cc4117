#include "packer/check_settings.h"

#include <cstring>
#include <vector>

#include "base/capacities.h"
#include "base/settings_area.h"
#include "packer/entry_names.h"
#include "packer/files.h"
#include "packer/icon_file.h"
#include "payload/container_format.h"
#include "templates/template_syntax.h"
#include "templates/template_variables.h"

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
    if (!utf8ToUtf16(templateText, units)) return why = "it is not valid UTF-8", false;
    if (units.empty()) return why = "it is empty, which names no directory", false;
    if (hasControlCharacter(units)) return why = "it contains a control character", false;
    const std::wstring wide(units.begin(), units.end());
    // Only the text outside braces is sure to reach the path; variables may expand to less than
    // their names.
    size_t literal = 0;
    TemplatePiece piece;
    for (const wchar_t* at = wide.c_str(); readTemplatePiece(at, piece);) {
        if (piece.kind == TemplatePieceKind::kLiteral) literal += piece.length;
    }
    if (literal > kMaxTemplateUnits) {
        return why = "its fixed text alone is longer than the " + std::to_string(kMaxTemplateUnits) +
                     " UTF-16 units a path may have",
               false;
    }
    // The launcher image holds the whole text, variable names included.
    if (units.size() >= kTemplateSettingUnits) {
        return why = "it is " + std::to_string(units.size()) +
                     " UTF-16 units long and does not fit the launcher's settings area, which holds " +
                     std::to_string(kTemplateSettingUnits - 1),
               false;
    }
    wchar_t unknown[kMaxTemplateUnits + 1];
    if (!checkTemplateVariables(wide.c_str(), unknown, sizeof unknown / sizeof unknown[0])) {
        const std::wstring name(unknown);
        why = "it uses the unknown variable '{" + utf16ToUtf8(std::u16string(name.begin(), name.end())) +
              "}', so every start of the launcher would fail (known: " + templateVariableList() + ")";
        return false;
    }
    return true;
}

bool checkVersionSetting(const std::string& version, std::string& why) {
    why = "it must be four numbers from 0 to 65535 separated by dots, such as 1.2.0.0";
    size_t parts = 0;
    for (size_t i = 0; i <= version.size(); ++parts) {
        size_t end = version.find('.', i);
        if (end == std::string::npos) end = version.size();
        const std::string part = version.substr(i, end - i);
        if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos)
            return false;
        if ((part.size() > 1 && part[0] == '0') || std::stoul(part) > 65535) return false;
        i = end + 1;
    }
    return parts == 4;
}

bool checkResourceText(const std::string& text, std::string& why) {
    std::u16string units;
    if (!utf8ToUtf16(text, units)) return why = "it is not valid UTF-8", false;
    if (units.size() > kMaxResourceText) {
        return why = "it is longer than " + std::to_string(kMaxResourceText) + " characters", false;
    }
    if (hasControlCharacter(units)) return why = "it contains a control character", false;
    return true;
}

bool checkIconFile(const std::string& path, std::string& why) {
    std::vector<unsigned char> bytes;
    if (!readWholeFile(pathFromUtf8(path), bytes, why)) return false;
    std::vector<IconImage> images;
    return readIconFile(bytes, images, why);
}
