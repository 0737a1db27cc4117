#include <windows.h>

#include "base/known_folders.h"
// after windows.h, which it needs
#include <shlobj.h>

#include "base/system_library.h"
#include "base/wide_text.h"

bool appendKnownFolder(wchar_t* output, int folderId, size_t roomLeft) {
    // shell32 at run time, from the system directory (base/system_library.h); one that can't be had
    // gives no folder, as a folder the system can't give does.
    decltype(&SHGetFolderPathW) folderPath = nullptr;
    if (!bindSystemExport(folderPath, L"shell32.dll", "SHGetFolderPathW")) return false;
    wchar_t folder[MAX_PATH];
    if (folderPath(nullptr, folderId, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) return false;
    copyText(output, roomLeft, folder);
    return true;
}
