#pragma once
// The user's shell folders, as the system reports them.

#include <cstddef>

// Appends the path of the shell folder `folderId` (a CSIDL value) to `output`, which has `roomLeft` units
// from its current end. @return false when the folder can't be obtained.
bool appendKnownFolder(wchar_t* output, int folderId, size_t roomLeft);
