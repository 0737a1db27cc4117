#include <windows.h>

#include "base/failure.h"
#include "base/launcher_state.h"
#include "base/wide_text.h"
#include "launcher/extraction_directory.h"
#include "templates/expand_template.h"

void resolveExtractionDirectory(const wchar_t* templateText, const TemplateTexts& texts) {
    if (!expandPathTemplate(extractionDirectory, templateText, kPathCapacity, texts)) {
        failTemplateExpansion(templateText);
    }
    makeFullPath();
}

void makeFullPath() {
    static wchar_t fullPath[kPathCapacity];
    const DWORD length = GetFullPathNameW(extractionDirectory, kPathCapacity, fullPath, nullptr);
    // When the buffer is too small, the call returns the size it needs, so kPathCapacity or more
    // means no usable path.
    if (length == 0 || length >= kPathCapacity) capacityOverflow();
    copyText(extractionDirectory, kPathCapacity, fullPath);
}
