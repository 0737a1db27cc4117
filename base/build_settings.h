#pragma once
// Settings fixed when a launcher is made. A launcher's texts are in the settings area of its image,
// which the command that makes it fills in; test programs that link the launcher's code define
// their own.

extern const wchar_t* const extractionDirectoryTemplate;
extern const wchar_t* const companyName;
extern const wchar_t* const productName;
extern const wchar_t* const versionText;

#include <cstdint>

// The features asked for (kFeature... of base/settings_area.h), and the days after which unused
// versions are removed when kFeatureRemoveUnused is among them.
uint32_t buildFeatures();
uint32_t removeUnusedAfterDays();
