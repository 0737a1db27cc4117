#pragma once
// Path templates: brace variables replaced by per-user folders, facts about the launcher's executable,
// build settings and per-run values.

#include <cstddef>

// The launcher's texts that a template can name: {COMPANY}, {PRODUCT}, and {VERSION} with its two other
// names.
struct TemplateTexts {
    const wchar_t* company;
    const wchar_t* product;
    const wchar_t* version;
};

// Expands `templateText` into `output` (`capacity` units). @return true when the whole template was
// expanded; on false (an unknown variable, a folder that can't be read, a module path that can't be read
// or doesn't fit in the room left, a literal character without room) `output` holds the text produced
// so far. Any other variable's value that doesn't fit ends the process through capacityOverflow().
bool expandPathTemplate(wchar_t* output, const wchar_t* templateText, size_t capacity,
                        const TemplateTexts& texts);
