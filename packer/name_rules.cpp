#include "packer/name_rules.h"

#include <algorithm>
#include <cstdio>

#include "packer/case_table.h"
#include "packer/entry_names.h"
#include "packer/messages.h"

char32_t mapCase(const CaseRange* table, size_t count, char32_t code) {
    const CaseRange* end = table + count;
    const CaseRange* after = std::upper_bound(
        table, end, code, [](char32_t c, const CaseRange& range) { return c < range.first; });
    if (after == table) return code;
    const CaseRange& range = after[-1];
    if (code > range.last || (code - range.first) % range.stride != 0) return code;
    return static_cast<char32_t>(static_cast<int32_t>(code) + range.delta);
}

namespace {
bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit < 0xDC00;
}

bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit < 0xE000;
}

// Each code point of `text` through `table`; a unit of an unpaired surrogate is kept as it is.
std::u16string mapEach(const std::u16string& text, const CaseRange* table, size_t count) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (isHighSurrogate(text[i]) || isLowSurrogate(text[i])) {
            out.push_back(text[i]);
            continue;
        }
        const char32_t mapped = mapCase(table, count, code);
        if (mapped >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((mapped - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((mapped - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(mapped));
        }
    }
    return out;
}

// The names Windows keeps for devices in every directory.
const char16_t* const kDeviceNames[] = {
    u"CON",  u"PRN",  u"AUX",  u"NUL",  u"COM0", u"COM1", u"COM2", u"COM3", u"COM4",   u"COM5",    u"COM6",
    u"COM7", u"COM8", u"COM9", u"COM¹", u"COM²", u"COM³", u"LPT0", u"LPT1", u"LPT2",   u"LPT3",    u"LPT4",
    u"LPT5", u"LPT6", u"LPT7", u"LPT8", u"LPT9", u"LPT¹", u"LPT²", u"LPT³", u"CONIN$", u"CONOUT$", u"CLOCK$",
};

// The device `name` is: its text before the first dot, without the spaces after it, in any letter case.
// @return false when it is none.
bool deviceOf(const std::u16string& name, std::u16string& device) {
    std::u16string stem = name.substr(0, name.find(u'.'));
    while (!stem.empty() && stem.back() == u' ') stem.pop_back();
    if (stem.size() > 16) return false;
    for (const char16_t* candidate : kDeviceNames) {
        if (sameNameOnWindows(stem, candidate)) return device = candidate, true;
    }
    return false;
}

bool isControl(char16_t unit) {
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

// A separator or forbidden character, for messages: all of them are ASCII.
std::string characterText(char32_t character) {
    return utf16ToUtf8(std::u16string(1, static_cast<char16_t>(character)));
}

std::string hexCode(char32_t code) {
    char text[16];
    snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}
}  // namespace

std::u16string upperCaseKey(const std::u16string& text) {
    return mapEach(text, kSimpleUpperCase, kSimpleUpperCaseCount);
}

std::u16string caseFoldKey(const std::u16string& text) {
    return mapEach(text, kSimpleCaseFolding, kSimpleCaseFoldingCount);
}

bool sameNameOnWindows(const std::u16string& a, const std::u16string& b) {
    return a == b || upperCaseKey(a) == upperCaseKey(b) || caseFoldKey(a) == caseFoldKey(b);
}

NameJudgement judgeWindowsName(const std::u16string& name) {
    NameJudgement judgement;
    NameFault& fault = judgement.fault;
    if (name.empty()) return fault = NameFault::kEmpty, judgement;
    if (name == u".") return fault = NameFault::kDot, judgement;
    if (name == u"..") return fault = NameFault::kDotDot, judgement;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i];
        if (unit == u'\\' || unit == u'/') {
            judgement.character = unit;
            return fault = NameFault::kSeparator, judgement;
        }
        if (std::u16string_view(u"<>:\"|?*").find(unit) != std::u16string_view::npos) {
            judgement.character = unit;
            return fault = NameFault::kForbiddenCharacter, judgement;
        }
        if (isControl(unit)) {
            judgement.character = unit;
            return fault = NameFault::kControlCharacter, judgement;
        }
        if (isHighSurrogate(unit) && i + 1 < name.size() && isLowSurrogate(name[i + 1])) {
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            return fault = NameFault::kLoneSurrogate, judgement;
        }
    }
    if (name.back() == u'.' || name.back() == u' ') {
        judgement.character = name.back();
        return fault = NameFault::kTrailingDotOrSpace, judgement;
    }
    if (deviceOf(name, judgement.device)) return fault = NameFault::kDeviceName, judgement;
    if (name.size() > kMaxNameComponentUnits) return fault = NameFault::kTooLong, judgement;
    return judgement;
}

std::string nameFaultReason(const NameJudgement& judgement, const std::u16string& name) {
    const std::string shown = utf16ToUtf8(name);
    switch (judgement.fault) {
        case NameFault::kNone:
            return "";
        case NameFault::kEmpty:
            return say(Message::kNameEmpty);
        case NameFault::kDot:
            return say(Message::kDotName);
        case NameFault::kDotDot:
            return say(Message::kDotDotName);
        case NameFault::kSeparator:
            return say(Message::kSeparatorInName, {shown, characterText(judgement.character)});
        case NameFault::kForbiddenCharacter:
            return say(Message::kForbiddenInName, {shown, characterText(judgement.character)});
        case NameFault::kControlCharacter:
            return say(Message::kControlInName, {hexCode(judgement.character)});
        case NameFault::kLoneSurrogate:
            return say(Message::kLoneSurrogateInName);
        case NameFault::kTrailingDotOrSpace:
            return say(Message::kTrailingDotOrSpace, {shown, judgement.character == u'.' ? "dot" : "space"});
        case NameFault::kDeviceName:
            return say(Message::kDeviceName, {shown, utf16ToUtf8(judgement.device)});
        case NameFault::kTooLong:
            return say(Message::kComponentTooLong,
                       {std::to_string(name.size()), std::to_string(kMaxNameComponentUnits)});
    }
    return "";
}

bool leadsOutsideDirectory(const std::u16string& name) {
    size_t depth = 0;
    for (size_t start = 0; start <= name.size();) {
        size_t end = name.find_first_of(u"\\/", start);
        if (end == std::u16string::npos) end = name.size();
        const std::u16string component = name.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == u".") continue;
        if (component == u"..") {
            if (depth == 0) return true;
            --depth;
            continue;
        }
        std::u16string device;
        if (deviceOf(component, device)) return true;
        ++depth;
    }
    return false;
}
