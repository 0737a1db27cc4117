#include "packer/files.h"

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

FilePtr openFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + strlen(mode));
    return FilePtr(_wfopen(path.c_str(), wideMode.c_str()));
#else
    return FilePtr(fopen(path.c_str(), mode));
#endif
}

bool readWholeFile(const fs::path& path, std::vector<unsigned char>& bytes, std::string& error) {
    const FilePtr file = openFile(path, "rb");
    if (!file) return error = "cannot read '" + path.u8string() + "': " + strerror(errno), false;
    bytes.clear();
    unsigned char buffer[1 << 16];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file.get())) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    if (ferror(file.get()) != 0) return error = "cannot read '" + path.u8string() + "'", false;
    return true;
}

fs::path pathFromUtf8(const std::string& text) {
    return fs::u8path(text);
}
