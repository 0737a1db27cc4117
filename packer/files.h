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

FILE* openFile(const std::filesystem::path& path, const char* mode);

// Reads a whole file. @return false with a message in `error`.
bool readWholeFile(const std::filesystem::path& path, std::vector<unsigned char>& bytes, std::string& error);

// A path given as UTF-8 (as the command line and messages carry it).
std::filesystem::path pathFromUtf8(const std::string& text);
