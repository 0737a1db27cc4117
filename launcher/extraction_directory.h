#pragma once
// The extraction directory of this start: the build's template expanded, then made a full path.

#include "templates/expand_template.h"

// Fills extractionDirectory from `templateText`, expanded with the launcher's `texts`. A template that
// can't be expanded ends in failTemplateExpansion(); an empty or over-long full path in
// capacityOverflow().
void resolveExtractionDirectory(const wchar_t* templateText, const TemplateTexts& texts);

// Replaces extractionDirectory by its full path; an empty or over-long result ends in capacityOverflow().
void makeFullPath();
