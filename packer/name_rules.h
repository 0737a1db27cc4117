#pragma once
// How Windows takes a name. One judgement for every text that becomes a component of a path a launcher
// writes: an entry's name and each of its directories, a given container's names, OUTPUT's name, and
// --product and --company where the template makes directory names of them; so that both commands,
// whatever their own file system allows, refuse the same names with the same reason. And when two names
// are one on Windows. Platform-free.

#include <string>

enum class NameFault {
    kNone,
    kEmpty,
    kDot,                 // "."
    kDotDot,              // ".."
    kSeparator,           // "\" or "/" inside
    kForbiddenCharacter,  // < > : " | ? *
    kControlCharacter,    // U+0000-U+001F, U+007F-U+009F
    kLoneSurrogate,       // half of a UTF-16 pair, no character at all
    kTrailingDotOrSpace,  // Windows drops them
    kDeviceName,          // CON, NUL.txt, COM1, CONIN$...: a device in every directory
    kTooLong,             // more than kMaxNameComponentUnits
};

// The most UTF-16 units NTFS and the other Windows file systems allow in one name.
constexpr size_t kMaxNameComponentUnits = 255;

struct NameJudgement {
    NameFault fault = NameFault::kNone;
    char32_t character = 0;  // the separator or forbidden character
    std::u16string device;   // the device a kDeviceName names, in upper case: "NUL"
};

// Judges one name, a single component. The reserved device names count in any letter case, alone or
// with an extension, and with dots or spaces after them.
NameJudgement judgeWindowsName(const std::u16string& name);

// Why Windows can't hold `name` as the name it is, for a message: "'NUL.txt' is the Windows device
// NUL...". Empty for kNone.
std::string nameFaultReason(const NameJudgement& judgement, const std::u16string& name);

// `text` mapped code point by code point through Unicode's simple upper-case mapping, and through its
// simple case folding (packer/case_table.h); unpaired surrogates stay as they are.
std::u16string upperCaseKey(const std::u16string& text);
std::u16string caseFoldKey(const std::u16string& text);

// Whether Windows may take `a` and `b` for the same name: equal under either mapping. NTFS writes its
// upper-case table when a volume is formatted, and the tables differ between Windows versions; this is
// a superset of what any of them merges.
bool sameNameOnWindows(const std::u16string& a, const std::u16string& b);

// Whether a launcher that puts `name` after its directory and a "\" writes outside that directory:
// ".." components that climb above it ("\" and "/" both separate), or a device name, which Windows
// resolves to the device (\\.\NUL) wherever it stands.
bool leadsOutsideDirectory(const std::u16string& name);
