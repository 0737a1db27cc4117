// Build settings for test programs that link the launcher's code without being launchers.
#include "base/build_settings.h"

const wchar_t* const extractionDirectoryTemplate = L"{PROGRAM_DIR}\\unpacked";
const wchar_t* const companyName = L"Test Company";
const wchar_t* const productName = L"Test Product \u00e9";
const wchar_t* const versionText = L"1.2.3.4";

uint32_t buildFeatures() {
    return 0;
}

uint32_t removeUnusedAfterDays() {
    return 0;
}
