// What Windows makes of a name the command accepts: a launcher composes its directory, a "\" and the
// entry's name, so GetFullPathNameW of that path must name a file inside the directory for every name
// the command lets through, whatever the name holds. Every name of up to four characters from an
// alphabet of separators, dots, blanks, device names' letters and the characters Windows forbids, and
// a table of names as hostile containers hold them; for the table, also whether the command's own view
// of where a name leads (leadsOutsideDirectory) agrees.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "packer/entry_names.h"
#include "packer/name_rules.h"

namespace {
const std::wstring kDirectory = L"C:\\users\\anna\\AppData\\Local\\App\\1.0.0.0";

std::wstring fullPath(const std::u16string& name) {
    const std::wstring path = kDirectory + L"\\" + std::wstring(name.begin(), name.end());
    std::vector<wchar_t> full(32768);
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    return length == 0 || length >= full.size() ? std::wstring() : std::wstring(full.data(), length);
}

// Below the directory, not the directory itself.
bool staysInside(const std::wstring& full) {
    const std::wstring prefix = kDirectory + L"\\";
    return full.size() > prefix.size() && _wcsnicmp(full.c_str(), prefix.c_str(), prefix.size()) == 0;
}

std::string shown(const std::u16string& name) {
    return utf16ToUtf8(name);
}

TEST(NameOracle, EveryShortNameTheCommandAcceptsStaysInside) {
    const std::u16string alphabet = u"a.\\/ :N$CO1\u00B9*";
    size_t accepted = 0, tried = 0;
    std::vector<std::u16string> names = {u""};
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::u16string> longer;
        for (const std::u16string& stem : names) {
            for (char16_t c : alphabet) longer.push_back(stem + c);
        }
        names = longer;
        for (const std::u16string& name : names) {
            ++tried;
            std::string why;
            if (!checkContainerName(name, why)) continue;
            ++accepted;
            EXPECT_TRUE(staysInside(fullPath(name)))
                << shown(name) << " -> " << testing::PrintToString(fullPath(name));
        }
    }
    // Most names are refused, but not all: the oracle saw names of every length.
    EXPECT_GT(accepted, 1000u) << tried;
}

TEST(NameOracle, DeviceNamesTheCommandAcceptsAreNoDevices) {
    for (const std::u16string stem :
         {u"CON", u"PRN", u"AUX", u"NUL", u"COM", u"LPT", u"CONIN", u"CONOUT", u"CLOCK"}) {
        for (const std::u16string tail :
             {u"", u"0", u"9", u"\u00B9", u"\u00B2", u"\u00B3", u"\u2074", u"$", u"10"}) {
            for (const std::u16string extension : {u"", u".txt", u" .txt", u".a.b"}) {
                const std::u16string name = stem + tail + extension;
                std::string why;
                if (!checkContainerName(name, why)) continue;
                EXPECT_TRUE(staysInside(fullPath(name))) << shown(name);
            }
        }
    }
}

struct HostileCase {
    const char* name;
    std::u16string text;
};

std::ostream& operator<<(std::ostream& out, const HostileCase& c) {
    return out << c.name;
}

const HostileCase kHostileCases[] = {
    {"Plain", u"bin\\app.exe"},
    {"Up", u"..\\..\\..\\..\\escaped.txt"},
    {"UpWithSlashes", u"a/../../up.txt"},
    {"UpInside", u"a\\..\\b.txt"},
    {"FromTheRoot", u"\\rooted.txt"},
    {"Share", u"\\\\server\\share\\x"},
    {"Drive", u"C:\\drive.txt"},
    {"Device", u"NUL"},
    {"DeviceWithExtension", u"sub\\com1.log"},
    {"ConsoleInput", u"CONIN$"},
    {"TrailingDot", u"dot."},
    {"Dots", u"...\\x"},
    {"Stream", u"a:b"},
};

class HostileName : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileName, IsRefusedUnlessItStaysInside) {
    const std::u16string& name = GetParam().text;
    const std::wstring full = fullPath(name);
    std::string why;
    if (checkContainerName(name, why)) {
        EXPECT_TRUE(staysInside(full)) << testing::PrintToString(full);
    }
    // Where the command says a name leads out, Windows takes it out: above the directory, or to a
    // device ("\\.\NUL").
    if (leadsOutsideDirectory(name)) {
        EXPECT_FALSE(staysInside(full)) << testing::PrintToString(full);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, HostileName, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });
}  // namespace
