#pragma once
// Files opened by their std::filesystem path, with an owner that closes them on every way out.

#include <cstdio>
#include <filesystem>
#include <memory>

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Opens `path` with fopen's `mode`; on Windows by its UTF-16 form, so that a name outside the narrow
// code page opens too. @return an empty owner on failure, with errno set.
FilePtr openFile(const std::filesystem::path& path, const char* mode);
