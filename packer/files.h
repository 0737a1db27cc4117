#pragma once
// Files by path, whatever characters the path holds: on Windows through the wide-character calls,
// since the narrow ones go through the system's code page.

#include <cstdint>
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

// Reads a whole file. @return false with the system's reason in `why`.
bool readWholeFile(const std::filesystem::path& path, std::vector<unsigned char>& bytes, std::string& why);

// Reads `size` bytes at `offset`. @return false with the system's reason in `why`.
bool readFileRange(FILE* file, uint64_t offset, size_t size, std::vector<unsigned char>& bytes,
                   std::string& why);

// A path given as UTF-8 (as the command line and messages carry it), and back.
std::filesystem::path pathFromUtf8(const std::string& text);
std::string shown(const std::filesystem::path& path);

// The directory of this program, for the launcher image installed beside it; empty when unknown.
std::filesystem::path programDirectory();

// What makes two paths the same file or directory, whatever links, letter case, short names, "." and
// ".." they are spelled with: the device and the file's number on it.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;
    bool operator==(const FileIdentity& other) const { return device == other.device && file == other.file; }
};

// @return false when `path` can't be opened or doesn't exist.
bool fileIdentity(const std::filesystem::path& path, FileIdentity& identity);

// Whether `path` is `root` or below it, component by component (both resolved alike, as
// resolvedPath gives them).
bool isWithinPath(const std::filesystem::path& path, const std::filesystem::path& root);

// The path of an existing file or directory with every link resolved, absolute. @return false when it
// can't be resolved.
bool resolvedPath(const std::filesystem::path& path, std::filesystem::path& resolved);

// The output of a run, written under a name of its own beside the output and renamed to the output's
// name only once it is complete, so that an interrupted or failed run never leaves a half-written file
// under the output's name. The file is created exclusively (no file of anybody else is ever opened
// for it), and removed whenever it is not committed: on failure, on every way out of its owner, and
// when the command is interrupted.
class PartialOutput {
  public:
    PartialOutput() = default;
    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;
    ~PartialOutput();

    // Creates the file beside `output`, open for reading and writing. @return false with the system's
    // reason in `why`.
    bool open(const std::filesystem::path& output, std::string& why);
    FILE* file() const { return file_.get(); }
    const std::filesystem::path& path() const { return partial_; }

    // Closes the file and renames it to the output, replacing what is there; `executable` adds the
    // execute bits wherever the file may be read. @return false with the reason in `why`, the file
    // removed.
    bool commit(bool executable, std::string& why);

  private:
    void remove();

    std::filesystem::path output_;
    std::filesystem::path partial_;
    FilePtr file_;
    bool created_ = false;
};
