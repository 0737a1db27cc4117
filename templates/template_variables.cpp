/*
 * Resolves variable names through one table and answers two questions about a whole template with
 * it. Both checks walk the template with readTemplatePiece, skip every piece that isn't a closed
 * name and look the rest up, so literal text and dropped names can't change a result.
 */
#include "templates/template_variables.h"

#include "base/wide_text.h"
#include "templates/template_syntax.h"

namespace {
struct VariableName {
    const wchar_t* name;
    TemplateVariable variable;
};

// Row order is the index order of templateVariableName. A variable without a row here is reported
// as unknown, even if the enumeration has it.
const VariableName kVariables[] = {
    {L"TEMP", TemplateVariable::kTemp},
    {L"PROGRAM", TemplateVariable::kProgram},
    {L"PROGRAM_BASE", TemplateVariable::kProgramBase},
    {L"PROGRAM_DIR", TemplateVariable::kProgramDir},
    {L"HOME", TemplateVariable::kHome},
    {L"CACHE_DIR", TemplateVariable::kCacheDir},
    {L"COMPANY", TemplateVariable::kCompany},
    {L"PRODUCT", TemplateVariable::kProduct},
    {L"VERSION", TemplateVariable::kVersion},
    {L"FILE_VERSION", TemplateVariable::kFileVersion},
    {L"PRODUCT_VERSION", TemplateVariable::kProductVersion},
    {L"PID", TemplateVariable::kPid},
    {L"TIME", TemplateVariable::kTime},
    {L"TIME_US", TemplateVariable::kTimeUs},
    {L"RANDOM", TemplateVariable::kRandom},
};

bool sameNameIgnoringCase(const wchar_t* name, size_t length, const wchar_t* known) {
    // The lengths are compared first because `name` has no terminator of its own and a prefix must
    // not match: TIME has 4 units and TIME_US has 7.
    return textLength(known) == length && sameUnitsIgnoringAsciiCase(name, known, length);
}
}  // namespace

const wchar_t* templateVariableName(size_t index) {
    return index < sizeof kVariables / sizeof kVariables[0] ? kVariables[index].name : nullptr;
}

TemplateVariable findTemplateVariable(const wchar_t* name, size_t length) {
    for (const VariableName& entry : kVariables) {
        if (sameNameIgnoringCase(name, length, entry.name)) return entry.variable;
    }
    return TemplateVariable::kUnknown;
}

bool checkTemplateVariables(const wchar_t* templateText, wchar_t* unknown, size_t capacity) {
    TemplatePiece piece;
    for (const wchar_t* at = templateText; readTemplatePiece(at, piece);) {
        if (piece.kind != TemplatePieceKind::kName) continue;
        // An empty name, from "{}", equals no row and so counts as unknown.
        if (findTemplateVariable(piece.text, piece.length) != TemplateVariable::kUnknown) continue;
        // `capacity` must be at least 1, as one unit is kept for the terminator. With a capacity
        // of 4, the name USER is cut to USE.
        const size_t shown = piece.length < capacity ? piece.length : capacity - 1;
        for (size_t i = 0; i < shown; ++i) unknown[i] = piece.text[i];
        unknown[shown] = 0;
        return false;
    }
    return true;
}

bool lastComponentTellsVersionsApart(const wchar_t* templateText) {
    TemplatePiece piece;
    // Starting at the last component leaves out variables in the directories above it:
    // "{VERSION}\app" gives false and "app\{PID}" gives true. After a trailing separator nothing
    // is left to read, so the result is false.
    for (const wchar_t* at = lastTemplateComponent(templateText); readTemplatePiece(at, piece);) {
        if (piece.kind != TemplatePieceKind::kName) continue;
        switch (findTemplateVariable(piece.text, piece.length)) {
            case TemplateVariable::kVersion:
            case TemplateVariable::kFileVersion:
            case TemplateVariable::kProductVersion:
            case TemplateVariable::kPid:
            case TemplateVariable::kTime:
            case TemplateVariable::kTimeUs:
            case TemplateVariable::kRandom:
                return true;
            default:
                // Leaves only the switch; the loop goes on, since a later name in the component
                // may still qualify.
                break;
        }
    }
    return false;
}
