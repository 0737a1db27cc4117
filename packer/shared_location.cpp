#include "packer/shared_location.h"

#include "packer/entry_names.h"
#include "packer/messages.h"
#include "templates/template_syntax.h"
#include "templates/template_variables.h"

namespace {
bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// Windows trims trailing dots and spaces from path components in more places than one, so a component
// of dots and spaces alone ("..", ".. ", ". .") is taken as climbing whenever it has two dots; at worst
// that warns about a name that would not have climbed.
bool climbs(const std::wstring& component) {
    size_t dots = 0;
    for (wchar_t c : component) {
        if (c != L'.' && c != L' ') return false;
        dots += c == L'.' ? 1 : 0;
    }
    return dots >= 2;
}

// Whether the pieces from `at` on, which follow a per-user folder, stay below it: they begin with a
// separator (or there are none), and no ".." component climbs above the folder. A variable counts as
// part of a name; the command refuses those that could be "..".
bool staysBelow(const wchar_t* at) {
    TemplatePiece piece;
    bool first = true;
    int depth = 0;
    std::wstring component;
    const auto endComponent = [&] {
        if (climbs(component)) {
            --depth;
        } else if (!component.empty() && component != L".") {
            ++depth;
        }
        component.clear();
        return depth >= 0;
    };
    while (readTemplatePiece(at, piece)) {
        if (piece.kind == TemplatePieceKind::kDroppedName) continue;
        if (first && (piece.kind != TemplatePieceKind::kLiteral || !isSeparator(piece.text[0]))) return false;
        first = false;
        if (piece.kind == TemplatePieceKind::kName) {
            component += L'*';
            continue;
        }
        for (size_t i = 0; i < piece.length; ++i) {
            if (!isSeparator(piece.text[i])) {
                component += piece.text[i];
            } else if (!endComponent()) {
                return false;
            }
        }
    }
    return endComponent();
}
}  // namespace

TemplateLocation templateLocation(const std::u16string& templateText) {
    const std::wstring wide(templateText.begin(), templateText.end());
    const wchar_t* at = wide.c_str();
    TemplatePiece piece;
    // A name that a second "{" drops expands to nothing.
    do {
        if (!readTemplatePiece(at, piece)) return TemplateLocation::kElsewhere;
    } while (piece.kind == TemplatePieceKind::kDroppedName);
    if (piece.kind != TemplatePieceKind::kName) return TemplateLocation::kElsewhere;
    switch (findTemplateVariable(piece.text, piece.length)) {
        case TemplateVariable::kCacheDir:
        case TemplateVariable::kHome:
            return staysBelow(at) ? TemplateLocation::kUsersOwn : TemplateLocation::kElsewhere;
        case TemplateVariable::kTemp:
            return TemplateLocation::kTemporary;
        case TemplateVariable::kProgram:
        case TemplateVariable::kProgramBase:
        case TemplateVariable::kProgramDir:
            return TemplateLocation::kBesideLauncher;
        default:
            return TemplateLocation::kElsewhere;
    }
}

bool sharedLocationWarning(const std::u16string& templateText, bool removesUnused, std::string& line) {
    Message writers = Message::kWritersOfLocation;
    switch (templateLocation(templateText)) {
        case TemplateLocation::kUsersOwn:
            return false;
        case TemplateLocation::kTemporary:
            writers = Message::kWritersOfTemporaryFolder;
            break;
        case TemplateLocation::kBesideLauncher:
            writers = Message::kWritersOfLauncherFolder;
            break;
        case TemplateLocation::kElsewhere:
            break;
    }
    line = say(Message::kSharedLocation, {utf16ToUtf8(templateText), say(writers),
                                          removesUnused ? say(Message::kSharedLocationRemoval) : ""});
    return true;
}
