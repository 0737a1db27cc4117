#pragma once
// Files by path, whatever characters the path holds: on Windows through the wide-character calls,
// since the narrow ones go through the system's code page.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Opens `path` with fopen's `mode`; on Windows by its UTF-16 form, so that a name outside the narrow
// code page opens too. @return an empty owner on failure, with errno set.
FilePtr openFile(const std::filesystem::path& path, const char* mode);

// Reads a whole file. @return false with a message in `error`.
bool readWholeFile(const std::filesystem::path& path, std::vector<unsigned char>& bytes, std::string& error);

// A path given as UTF-8 (as the command line and messages carry it).
std::filesystem::path pathFromUtf8(const std::string& text);
