/*
 * Turns host paths and typed names into container entry names, and judges names already in a
 * container by the same component rules. UTF-8 input is decoded to UTF-16, split at separators,
 * checked component by component and joined with backslashes. A check of one name answers false
 * with a reason in `why`, while checks of a whole list collect their reasons in a vector.
 * judgeContainerNames judges names singly first, so the comparison between names sees just those
 * that passed alone.
 */
#include "packer/entry_names.h"

#include <map>

#include "base/check_record.h"
#include "base/settings_area.h"
#include "packer/messages.h"
#include "packer/name_rules.h"
#include "payload/container_format.h"
#include "removal/version_marker.h"

// Decodes one character per turn and stops at the first malformed one. `out` then still holds the
// units decoded before it, so a caller must not use it after false.
bool utf8ToUtf16(const std::string& text, std::u16string& out) {
    out.clear();
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        uint32_t code = 0;
        size_t extra = 0;
        // The lead byte gives the number of continuation bytes. 0x80 to 0xC1 and 0xF5 upwards end
        // in the refusal: 0xC0 and 0xC1 could start nothing but overlong forms, and 0xF5 would
        // exceed 0x10FFFF.
        if (lead < 0x80) {
            code = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            code = lead & 0x1F, extra = 1;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            code = lead & 0x0F, extra = 2;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            code = lead & 0x07, extra = 3;
        } else {
            return false;
        }
        // The last continuation byte lies at i + extra and must be inside the text, or the loop
        // below would read past the end of a truncated character.
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        // Two-byte forms need no test, as a lead from 0xC2 gives at least 0x80. The bytes E0 80 AF
        // pass the tests above with code 0x2F, a slash in disguise, and are refused here as
        // overlong. Surrogate values are refused too, since UTF-8 may not carry them.
        const bool overlong = (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000);
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return false;
        if (code >= 0x10000) {
            // U+1F600 becomes 0xF600 here; its upper ten bits 0x3D give 0xD83D and its lower ten
            // 0x200 give 0xDE00.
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

std::string utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        // A surrogate without its partner isn't refused: it falls through to the three-byte form,
        // so 0xD800 comes out as ED A0 80, which utf8ToUtf16 would not take back.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // The increment inside the expression consumes the low surrogate, so the loop doesn't
            // encode it a second time.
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

bool checkPathComponent(const std::u16string& component, std::string& why) {
    // In a path, an empty component is two separators in a row.
    if (component.empty()) return why = say(Message::kEmptyComponent), false;
    const NameJudgement judgement = judgeWindowsName(component);
    if (judgement.fault == NameFault::kNone) return true;
    why = nameFaultReason(judgement, component);
    return false;
}

bool checkEntryLength(const std::u16string& name, std::string& why) {
    // Counted in UTF-16 units, so a character beyond 0xFFFF counts as two. A name of exactly the
    // limit passes.
    if (name.size() <= kMaxNameUnits) return true;
    why = say(Message::kNameTooLong, {std::to_string(kMaxNameUnits)});
    return false;
}

namespace {
// Splits `path` at every separator into checked components, joined again by "\\" into `name`.
// `skipDots` drops "." components, as a path the user types may hold them.
bool joinComponents(const std::u16string& path, const std::u16string& separators, bool skipDots,
                    std::u16string& name, std::string& why) {
    // `name` is emptied before `path` is read, so the two must be different strings. After a
    // refusal it may hold the components joined so far.
    name.clear();
    size_t start = 0;
    for (;;) {
        // A separator at the end leaves start at the text's length, which yields one more, empty
        // component; "bin/" is therefore refused by checkPathComponent like "bin//a".
        const size_t end = path.find_first_of(separators, start);
        const std::u16string component = path.substr(start, end == std::u16string::npos ? end : end - start);
        if (!(skipDots && component == u".")) {
            if (!checkPathComponent(component, why)) return false;
            if (!name.empty()) name += u'\\';
            name += component;
        }
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    // Reached with an empty name when skipDots has dropped every component, as for "." or "./.".
    if (name.empty()) return why = say(Message::kNameEmpty), false;
    // The length is measured on the joined name, so dropped "." components don't count towards it.
    return checkEntryLength(name, why);
}
}  // namespace

bool makeEntryName(const std::string& relativePath, std::u16string& name, std::string& why) {
    std::u16string wide;
    if (!utf8ToUtf16(relativePath, wide)) return why = say(Message::kNotUtf8), false;
    if (wide.empty()) return why = say(Message::kNameEmpty), false;
    // Without this test a leading slash would be reported as an empty component, which tells the
    // user less.
    if (wide[0] == u'/') return why = say(Message::kNameAbsolute), false;
    // Just "/" separates here: a backslash in a host file's name stays inside its component and is
    // judged there, and doesn't turn one file into a directory and a file.
    return joinComponents(wide, u"/", false, name, why);
}

bool makeMainProgramName(const std::string& typed, std::u16string& name, std::string& why) {
    std::u16string wide;
    if (!utf8ToUtf16(typed, wide)) return why = say(Message::kNotUtf8), false;
    if (wide.empty()) return why = say(Message::kNameEmpty), false;
    // A letter and a colon are enough: "C:app.exe" has no separator, but Windows reads it relative
    // to that drive's current directory.
    const bool drive = wide.size() >= 2 && wide[1] == u':' &&
                       ((wide[0] >= u'A' && wide[0] <= u'Z') || (wide[0] >= u'a' && wide[0] <= u'z'));
    if (wide[0] == u'/' || wide[0] == u'\\' || drive) return why = say(Message::kNameAbsolute), false;
    return joinComponents(wide, u"/\\", true, name, why);
}

bool checkContainerName(const std::u16string& name, std::string& why) {
    if (name.empty()) return why = say(Message::kNameEmpty), false;
    // Either is an absolute path's start, however the launcher's own path in front of it reads.
    if (name[0] == u'\\' || name[0] == u'/') return why = say(Message::kNameFromRoot), false;
    const bool drive = name.size() >= 2 && name[1] == u':' &&
                       ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z'));
    if (drive) return why = say(Message::kNameWithDrive), false;
    // The joined result is thrown away; joinComponents is called for its checks of the components
    // and the length.
    std::u16string joined;
    return joinComponents(name, u"\\", false, joined, why);
}

std::string displayName(const std::u16string& name) {
    std::string shown = utf16ToUtf8(name);
    for (char& c : shown) {
        // Bytes can be replaced singly because a multi-byte UTF-8 sequence holds no byte below
        // 0x80.
        if (c == '\\') c = '/';
    }
    return shown;
}

bool checkNameCollisions(const std::vector<std::u16string>& names, std::vector<std::string>& whys) {
    // The spelling that first took a key, and whether it was used as a directory.
    struct Seen {
        std::u16string original;
        bool directory;
    };
    // By both keys: two names are one on Windows when either mapping makes them equal.
    std::map<std::u16string, Seen> byUpperCase, byFolding;
    // `whys` may already hold reasons from elsewhere, so the result depends on what this call
    // adds.
    const size_t before = whys.size();
    auto record = [&](const std::u16string& path, bool directory) {
        const Seen* clashes[2] = {};
        size_t count = 0;
        for (auto* seen : {&byUpperCase, &byFolding}) {
            const std::u16string key = seen == &byUpperCase ? upperCaseKey(path) : caseFoldKey(path);
            // emplace keeps the first holder of a key, so with Foo, foo and FOO the last two are
            // both reported against Foo. Map nodes don't move, so the pointers kept in `clashes`
            // stay valid.
            const auto [found, added] = seen->emplace(key, Seen{path, directory});
            if (added) continue;
            const Seen& other = found->second;
            // The same directory again, as the parent of another entry.
            if (other.original == path && other.directory && directory) continue;
            // Both keys usually lead to the same earlier name, which is reported once; two
            // different earlier names give two reasons.
            if (count == 1 && clashes[0]->original == other.original) continue;
            clashes[count++] = &other;
        }
        for (size_t i = 0; i < count; ++i) {
            const Seen& other = *clashes[i];
            whys.push_back(say(Message::kSameOnWindows, {displayName(other.original), displayName(path),
                                                         directory || other.directory ? "path" : "file"}));
        }
    };
    for (const std::u16string& name : names) {
        // Every parent is recorded as a directory before the name itself as a file: "bin\x\a.dll"
        // records "bin", "bin\x", then the whole. That is how a file "BIN" beside it is found.
        for (size_t cut = name.find(u'\\'); cut != std::u16string::npos; cut = name.find(u'\\', cut + 1)) {
            record(name.substr(0, cut), true);
        }
        record(name, false);
    }
    return whys.size() == before;
}

namespace {
// A file a launcher keeps in its directory, and why an entry can't be it or lie below it.
struct ReservedName {
    // The row applies when a launcher's features share a bit with this value.
    uint32_t feature;
    const wchar_t* name;
    // `named` is the reason for an entry that is the file itself, `below` for one that has further
    // components under that name.
    Message named;
    Message below;
};
const ReservedName kReservedNames[] = {
    {kFeatureRemoveUnused, kMarkerName, Message::kNamedLikeMarker, Message::kBelowMarkerName},
    {kFeatureQuickCheck, kCheckRecordName, Message::kNamedLikeCheckRecord, Message::kBelowCheckRecordName},
};

// Copied unit by unit because wchar_t and char16_t are different types. Where wchar_t has 32 bits,
// a character beyond 0xFFFF would lose its upper bits.
std::u16string unitsOf(const wchar_t* text) {
    std::u16string units;
    for (; *text != 0; ++text) units.push_back(static_cast<char16_t>(*text));
    return units;
}
}  // namespace

std::u16string firstComponent(const std::u16string& name) {
    // Without a backslash find gives npos, and substr then returns the whole name.
    return name.substr(0, name.find(u'\\'));
}

std::string reservedNameReason(const std::u16string& name, uint32_t features) {
    for (const ReservedName& reserved : kReservedNames) {
        if ((features & reserved.feature) == 0) continue;
        const std::u16string units = unitsOf(reserved.name);
        // Just the first component counts, as the launcher's files lie at the top of its
        // directory; the same name deeper down, as in "data\<name>", is not refused.
        if (!sameNameOnWindows(firstComponent(name), units)) continue;
        const bool below = name.find(u'\\') != std::u16string::npos;
        return say(below ? reserved.below : reserved.named, {utf16ToUtf8(units)});
    }
    return "";
}

std::vector<NameRefusal> judgeContainerNames(const std::vector<std::u16string>& names, uint32_t features) {
    std::vector<NameRefusal> refusals;
    std::vector<std::u16string> sound;
    for (const std::u16string& name : names) {
        std::string why;
        if (!checkContainerName(name, why)) {
            refusals.push_back({name, why});
        } else if (!(why = reservedNameReason(name, features)).empty()) {
            // The reserved names are tried once the name's form has passed, so a name gets at most
            // one refusal of its own.
            refusals.push_back({name, why});
        } else {
            sound.push_back(name);
        }
    }
    std::vector<std::string> collisions;
    // The returned flag isn't needed, since the reasons arrive in `collisions`. Names refused
    // above are left out and cause no second report here.
    checkNameCollisions(sound, collisions);
    for (std::string& why : collisions) refusals.push_back({u"", std::move(why)});
    return refusals;
}
