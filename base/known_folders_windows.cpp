/*
 * Asks the shell for a folder's current path, then hands it to the caller's buffer.
 */
#include <windows.h>

#include "base/known_folders.h"
// after windows.h, which it needs
#include <shlobj.h>

#include "base/wide_text.h"

bool appendKnownFolder(wchar_t* output, int folderId, size_t roomLeft) {
    wchar_t folder[MAX_PATH];
    // On failure `output` stays untouched.
    if (SHGetFolderPathW(nullptr, folderId, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) return false;
    copyText(output, roomLeft, folder);
    return true;
}
