#include "templates/template_variables.h"

#include "base/wide_text.h"

namespace {
struct VariableName {
    const wchar_t* name;
    TemplateVariable variable;
};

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
    for (size_t i = 0; i < length; ++i) {
        if (known[i] == 0 || asciiLower(name[i]) != asciiLower(known[i])) return false;
    }
    return known[length] == 0;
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
    const wchar_t* name = nullptr;
    for (const wchar_t* c = templateText; *c != 0; ++c) {
        if (*c == L'{') {
            name = c + 1;
        } else if (*c == L'}' && name != nullptr) {
            const size_t length = static_cast<size_t>(c - name);
            if (findTemplateVariable(name, length) == TemplateVariable::kUnknown) {
                const size_t shown = length < capacity ? length : capacity - 1;
                for (size_t i = 0; i < shown; ++i) unknown[i] = name[i];
                unknown[shown] = 0;
                return false;
            }
            name = nullptr;
        }
    }
    return true;
}
