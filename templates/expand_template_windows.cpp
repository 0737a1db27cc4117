#include <windows.h>
// after windows.h, which it needs
#include <shlobj.h>

#include "base/failure.h"
#include "base/known_folders.h"
#include "base/launcher_state.h"
#include "base/wide_text.h"
#include "templates/expand_template.h"
#include "templates/run_values.h"
#include "templates/template_syntax.h"
#include "templates/template_variables.h"

// The system writes the folder straight into the output; a folder that doesn't fit (or a failing call)
// appends nothing, and the expansion goes on.
static void appendTempFolder(wchar_t* output, size_t roomLeft) {
    output[0] = 0;
    const DWORD length = GetTempPathW(static_cast<DWORD>(roomLeft), output);
    if (length == 0 || length >= roomLeft) output[0] = 0;
}

// A module path that fills the room it is given has been cut (the call then returns the room), and a
// cut path names some other directory: the expansion fails instead, with the text before it left.
static bool appendModulePath(wchar_t* output, size_t roomLeft) {
    const DWORD length = GetModuleFileNameW(nullptr, output, static_cast<DWORD>(roomLeft));
    if (length == 0 || length >= roomLeft) {
        output[0] = 0;
        return false;
    }
    return true;
}

static void removeExeSuffix(wchar_t* text) {
    const size_t length = textLength(text);
    if (length <= 3) return;
    const wchar_t* suffix = text + length - 4;
    if (suffix[0] == L'.' && asciiLower(suffix[1]) == L'e' && asciiLower(suffix[2]) == L'x' &&
        asciiLower(suffix[3]) == L'e') {
        text[length - 4] = 0;
    }
}

// Appends a variable's text at `position` and moves `position` to the new end.
static bool appendVariable(TemplateVariable variable, const TemplateTexts& texts, wchar_t* output,
                           size_t capacity, size_t& position) {
    wchar_t* end = output + position;
    const size_t room = capacity - position;
    bool trimBackslashes = false;
    switch (variable) {
        case TemplateVariable::kTemp:
            appendTempFolder(end, room);
            trimBackslashes = true;
            break;
        case TemplateVariable::kProgram:
            if (!appendModulePath(end, room)) return false;
            break;
        case TemplateVariable::kProgramBase:
            if (!expandPathTemplate(end, L"{PROGRAM}", room, texts)) return false;
            removeExeSuffix(end);
            break;
        case TemplateVariable::kProgramDir:
            if (!expandPathTemplate(end, L"{PROGRAM}", room, texts)) return false;
            cutAtLastBackslash(end);
            break;
        case TemplateVariable::kHome:
            if (!appendKnownFolder(end, CSIDL_PROFILE, room)) return false;
            trimBackslashes = true;
            break;
        case TemplateVariable::kCacheDir:
            if (!appendKnownFolder(end, CSIDL_LOCAL_APPDATA, room)) return false;
            trimBackslashes = true;
            break;
        case TemplateVariable::kCompany:
            copyText(end, room, texts.company);
            break;
        case TemplateVariable::kProduct:
            copyText(end, room, texts.product);
            break;
        case TemplateVariable::kVersion:
        case TemplateVariable::kFileVersion:
        case TemplateVariable::kProductVersion:
            copyText(end, room, texts.version);
            break;
        case TemplateVariable::kPid:
            appendProcessIdValue(end, room);
            break;
        case TemplateVariable::kTime:
            appendStartTimeValue(end, room);
            break;
        case TemplateVariable::kTimeUs:
            appendMicrosecondValue(end, room);
            break;
        case TemplateVariable::kRandom:
            appendRandomValue(end, room);
            break;
        case TemplateVariable::kUnknown:
            return false;
    }
    position += textLength(end);
    // Looks at the whole output, not only at what the variable added: "x\{TEMP}" with an empty
    // folder gives "x".
    if (trimBackslashes) {
        while (position > 0 && output[position - 1] == L'\\') output[--position] = 0;
    }
    return true;
}

// Appends what fits of a literal piece. @return false when a character found no room for itself and
// the terminator; the text before it stays.
static bool appendLiteral(const TemplatePiece& piece, wchar_t* output, size_t capacity, size_t& position) {
    const size_t room = capacity - position;
    const size_t fits = room > 1 ? room - 1 : 0;
    const size_t count = piece.length < fits ? piece.length : fits;
    position = appendUnits(output, capacity, position, piece.text, count);
    return count == piece.length;
}

bool expandPathTemplate(wchar_t* output, const wchar_t* templateText, size_t capacity,
                        const TemplateTexts& texts) {
    output[0] = 0;
    size_t position = 0;
    TemplatePiece piece;
    for (const wchar_t* at = templateText; readTemplatePiece(at, piece);) {
        if (piece.kind == TemplatePieceKind::kLiteral) {
            if (!appendLiteral(piece, output, capacity, position)) return false;
            continue;
        }
        // A name has room for kNameCapacity - 1 units, like an entry's name; one that is dropped
        // unfinished too.
        if (piece.length >= kNameCapacity) capacityOverflow();
        if (piece.kind == TemplatePieceKind::kName &&
            !appendVariable(findTemplateVariable(piece.text, piece.length), texts, output, capacity,
                            position))
            return false;
    }
    return true;
}
