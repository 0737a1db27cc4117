/*
 * Picks the platform's own call, since path.c_str() is wide on Windows and narrow elsewhere.
 */
#include "packer/open_file.h"

#include <cstring>
#include <string>

FilePtr openFile(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    // Widening char by char is right for ASCII modes such as "rb".
    const std::wstring wideMode(mode, mode + strlen(mode));
    return FilePtr(_wfopen(path.c_str(), wideMode.c_str()));
#else
    return FilePtr(fopen(path.c_str(), mode));
#endif
}
