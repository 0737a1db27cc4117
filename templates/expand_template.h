#pragma once
// Path templates: brace variables replaced by per-user folders, facts about the launcher's executable,
// build settings and per-run values.

#include <cstddef>

// Expands `templateText` into `output` (`capacity` units). @return true when the whole template was
// expanded; on false (an unknown variable, a folder or module path that can't be read, a literal
// character without room) `output` holds the text produced so far. A variable's value that doesn't fit
// ends the process through capacityOverflow().
bool expandPathTemplate(wchar_t* output, const wchar_t* templateText, size_t capacity);

// Appends the path of the shell folder `folderId` (a CSIDL value) to `output`, which has `roomLeft` units
// from its current end. @return false when the folder can't be obtained.
bool appendKnownFolder(wchar_t* output, int folderId, size_t roomLeft);

// Replaces extractionDirectory by its full path; an empty or over-long result ends in capacityOverflow().
void makeFullPath();
