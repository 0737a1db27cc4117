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

// A path in messages: its UTF-8 form in single quotes.
std::string quoted(const std::filesystem::path& path);

// An output written under "<output>.partial" and renamed to its name only once it is complete, so that
// an interrupted or failed write never leaves a half-written file under the output's name.
struct PartialOutput {
    std::filesystem::path output;
    std::filesystem::path partial;
    FilePtr file;
};

// Creates "<output>.partial" with fopen's `mode`. @return false with a message in `error`.
bool openPartialOutput(PartialOutput& out, const std::filesystem::path& output, const char* mode,
                       std::string& error);

// Closes and removes the partial file. @return false, with `message` in `error`, for `return` chains.
bool abandonPartialOutput(PartialOutput& out, const std::string& message, std::string& error);

// Closes the partial file and renames it to the output (replacing an older one); `executable` adds the
// execute bits wherever the file may be read. @return false with a message in `error`, the partial
// file removed.
bool commitPartialOutput(PartialOutput& out, bool executable, std::string& error);
