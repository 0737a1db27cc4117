/*
 * Converts relative paths between UTF-8 and backslash-separated UTF-16 entry names, and refuses
 * names that Windows could not keep apart or hold as written. makeEntryName and
 * makeMainProgramName decode the text, turn away absolute forms and then share joinComponents,
 * which puts each component it keeps through checkPathComponent. checkNameCollisions works
 * afterwards on the whole list, because a clash only shows between names. Refusals return false
 * with a message built by say, except in utf8ToUtf16, whose callers supply the reason.
 */
#include "packer/entry_names.h"

#include <cwctype>
#include <map>
#ifndef _WIN32
#include <locale.h>
#include <wctype.h>
#endif

#include "packer/messages.h"
#include "payload/container_format.h"

// Strict decoding: one malformed sequence fails the whole text, and `out` then holds only what
// came before it. Empty text succeeds with an empty result.
bool utf8ToUtf16(const std::string& text, std::u16string& out) {
    out.clear();
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        uint32_t code = 0;
        size_t extra = 0;
        if (lead < 0x80) {
            code = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            // 0xC0 and 0xC1 could only begin two-byte spellings of ASCII, so starting at 0xC2
            // leaves no overlong case to test for extra == 1.
            code = lead & 0x1F, extra = 1;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            code = lead & 0x0F, extra = 2;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            code = lead & 0x07, extra = 3;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text; without this the loop below would read past
        // it.
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        // Without the overlong test, E0 80 AF would decode to 0x2F, a second spelling of "/". A
        // lead of 0xF4 can still reach 0x13FFFF, hence the upper bound, and surrogates have no
        // encoding of their own in UTF-8.
        const bool overlong = (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000);
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return false;
        if (code >= 0x10000) {
            // U+1F600 becomes 0xF600 here: its top bits 0x3D give 0xD83D, its low ten bits 0x200
            // give 0xDE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += extra + 1;
    }
    return true;
}

// Never fails: a surrogate without its partner goes out as three bytes, which utf8ToUtf16 would
// not accept back.
std::string utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // The ++i takes the low half as well, so the loop's own step moves past the pair.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | code >> 6));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | code >> 12));
            out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | code >> 18));
            out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

namespace {
constexpr size_t kMaxComponentUnits = 255;

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9 name devices in every directory, with or without an extension.
bool isReservedDeviceName(const std::u16string& component) {
    // Everything from the first dot on is ignored, and so are spaces before it: "nul.tar.gz" and
    // "con .txt" come down to "nul" and "con".
    std::u16string stem = component.substr(0, component.find(u'.'));
    while (!stem.empty() && stem.back() == u' ') stem.pop_back();
    for (char16_t& c : stem) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    }
    if (stem == u"CON" || stem == u"PRN" || stem == u"AUX" || stem == u"NUL") return true;
    if (stem.size() == 4 && (stem.compare(0, 3, u"COM") == 0 || stem.compare(0, 3, u"LPT") == 0)) {
        const char16_t digit = stem[3];
        // Windows takes the superscript digits one, two and three for port numbers too. "COM10"
        // has five units and never gets here.
        return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' ||
               digit == u'\u00B3';
    }
    return false;
}
}  // namespace

// The comma expressions set `why` and return false. Emptiness is tested first because back() below
// needs at least one unit.
bool checkPathComponent(const std::u16string& component, std::string& why) {
    if (component.empty()) return why = say(Message::kEmptyComponent), false;
    if (component == u"." || component == u"..") return why = say(Message::kDotComponent), false;
    for (char16_t c : component) {
        if (c == u'\\') return why = say(Message::kBackslashInName), false;
        if (c < 0x20) return why = say(Message::kControlCharacter), false;
        // The colon also stops a drive such as "C:" in makeEntryName, which has no drive test of
        // its own. The cast to char loses nothing, as only ASCII characters can match.
        if (std::u16string(u"<>:\"/|?*").find(c) != std::u16string::npos) {
            return why = say(Message::kForbiddenCharacter, {std::string(1, static_cast<char>(c))}), false;
        }
    }
    // Windows strips these when it opens a path, so "a." would land on "a".
    if (component.back() == u'.' || component.back() == u' ')
        return why = say(Message::kTrailingDotOrSpace), false;
    if (isReservedDeviceName(component)) return why = say(Message::kDeviceName), false;
    if (component.size() > kMaxComponentUnits) {
        return why = say(Message::kComponentTooLong, {std::to_string(kMaxComponentUnits)}), false;
    }
    return true;
}

namespace {

// Windows compares names by upper-casing them; Unicode's simple mappings come close. The mapping must
// not depend on whatever locale the calling program set, so it comes from a locale of its own.
wint_t upperCase(wint_t c) {
#ifdef _WIN32
    return std::towupper(c);
#else
    // Made once, on the first call, and kept for the life of the process. Where the system lacks
    // this locale, the fallback follows the program's current one.
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return unicode != static_cast<locale_t>(0) ? towupper_l(c, unicode) : std::towupper(c);
#endif
}

std::u16string foldCase(const std::u16string& text) {
    std::u16string folded = text;
    for (char16_t& c : folded) {
        // Surrogate halves stay as they are, so characters above U+FFFF are compared exactly.
        if (c < 0xD800 || c >= 0xE000) c = static_cast<char16_t>(upperCase(static_cast<wint_t>(c)));
    }
    return folded;
}
}  // namespace

namespace {
// Splits `path` at every separator into checked components, joined again by "\\" into `name`.
// `skipDots` drops "." components, as a path the user types may hold them.
bool joinComponents(const std::u16string& path, const std::u16string& separators, bool skipDots,
                    std::u16string& name, std::string& why) {
    name.clear();
    size_t start = 0;
    for (;;) {
        const size_t end = path.find_first_of(separators, start);
        const std::u16string component = path.substr(start, end == std::u16string::npos ? end : end - start);
        // Only "." is dropped; a doubled or trailing separator yields an empty component, which
        // checkPathComponent refuses.
        if (!(skipDots && component == u".")) {
            if (!checkPathComponent(component, why)) return false;
            if (!name.empty()) name += u'\\';
            name += component;
        }
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    // Reached when every component was dropped, as for "." or "./.".
    if (name.empty()) return why = say(Message::kNameEmpty), false;
    if (name.size() > kMaxNameUnits)
        return why = say(Message::kNameTooLong, {std::to_string(kMaxNameUnits)}), false;
    return true;
}
}  // namespace

bool makeEntryName(const std::string& relativePath, std::u16string& name, std::string& why) {
    std::u16string wide;
    if (!utf8ToUtf16(relativePath, wide)) return why = say(Message::kNotUtf8), false;
    if (wide.empty()) return why = say(Message::kNameEmpty), false;
    // Tested ahead of the split, which would otherwise report an empty first component.
    if (wide[0] == u'/') return why = say(Message::kNameAbsolute), false;
    return joinComponents(wide, u"/", false, name, why);
}

bool makeMainProgramName(const std::string& typed, std::u16string& name, std::string& why) {
    std::u16string wide;
    if (!utf8ToUtf16(typed, wide)) return why = say(Message::kNotUtf8), false;
    if (wide.empty()) return why = say(Message::kNameEmpty), false;
    // Looked for here so that "C:\app.exe", and "C:app.exe" as well, is reported as absolute and
    // not as holding a forbidden colon.
    const bool drive = wide.size() >= 2 && wide[1] == u':' &&
                       ((wide[0] >= u'A' && wide[0] <= u'Z') || (wide[0] >= u'a' && wide[0] <= u'z'));
    if (wide[0] == u'/' || wide[0] == u'\\' || drive) return why = say(Message::kNameAbsolute), false;
    return joinComponents(wide, u"/\\", true, name, why);
}

std::string displayName(const std::u16string& name) {
    std::string shown = utf16ToUtf8(name);
    for (char& c : shown) {
        // Bytes of longer UTF-8 characters are all 0x80 or above, so this matches real backslashes
        // only.
        if (c == '\\') c = '/';
    }
    return shown;
}

bool checkNameCollisions(const std::vector<std::u16string>& names, std::vector<std::string>& whys) {
    struct Seen {
        std::u16string original;
        bool directory;
    };
    // Keyed by the folded path; the first spelling stays, and later ones are compared with it.
    std::map<std::u16string, Seen> seen;
    // `whys` may already hold reasons from the caller; only those added here decide the result.
    const size_t before = whys.size();
    auto record = [&](const std::u16string& path, bool directory) {
        const std::u16string key = foldCase(path);
        auto found = seen.find(key);
        if (found == seen.end()) {
            seen.emplace(key, Seen{path, directory});
            return;
        }
        // Files in one directory repeat its path, which is no clash. The same file name given
        // twice is one, so `directory` must hold.
        if (found->second.original == path && found->second.directory == directory && directory) return;
        whys.push_back(
            say(Message::kSameOnWindows, {displayName(found->second.original), displayName(path),
                                          directory || found->second.directory ? "path" : "file"}));
    };
    for (const std::u16string& name : names) {
        // "a\b\c.txt" records "a" and "a\b" as directories, then the whole name as a file, so a
        // file named "A" elsewhere in the list is caught.
        for (size_t cut = name.find(u'\\'); cut != std::u16string::npos; cut = name.find(u'\\', cut + 1)) {
            record(name.substr(0, cut), true);
        }
        record(name, false);
    }
    return whys.size() == before;
}
