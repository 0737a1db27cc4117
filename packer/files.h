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

// `name`, one name of a listing of `directory`, shown below it for a message as it is, even where a
// path would read it otherwise ("a:b" is a drive on Windows).
std::string shownInside(const std::filesystem::path& directory, const std::filesystem::path& name);

// A name of a listing as UTF-16: on Windows as the system gives it; elsewhere its bytes read as UTF-8.
// @return false when they are not UTF-8.
bool utf16FromPath(const std::filesystem::path& name, std::u16string& text);

// Whether this system's file system opens the entry name `typed` (UTF-16, "\\" between components) as
// the entry `name`: on Windows in any letter case, elsewhere only as it is.
bool hostOpensAs(const std::u16string& name, const std::u16string& typed);

// Whether the regular file at `path` opens for reading. @return false with the system's reason.
bool canReadFile(const std::filesystem::path& path, std::string& why);

// Whether a program started from `path` is running, or another process holds it open so that it can't
// be replaced: on Windows, where such a file can't be opened for writing. Never elsewhere.
bool isFileInUse(const std::filesystem::path& path);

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

// One name of a directory, and whether the listing shows it as a link. Wine shows a link to a file as a
// plain file, so this never decides where a name leads: its final path does (reachPath, judgeName).
struct ListedName {
    std::filesystem::path name;
    bool link = false;
};

// The names in `directory` but "." and "..", in ascending order. @return false with the system's reason
// in `why`.
bool listDirectory(const std::filesystem::path& directory, std::vector<ListedName>& names, std::string& why);

// Whether a Windows listing's attributes and reparse tag show a link: only symbolic links and junctions
// (and volume mount points, which carry the junction's tag). Other reparse points, such as cloud
// placeholders and deduplicated files, are plain files whose content their file system driver gives.
bool isLinkReparsePoint(uint32_t attributes, uint32_t reparseTag);

// Why a path leads to nothing that can be opened.
enum class Unreachable {
    kNo,       // it was reached
    kMissing,  // nothing is there (a dangling link)
    kLoop,     // links lead to each other without end
    kOther,    // anything else: no permission, a device that isn't ready
};
Unreachable unreachableByErrno(int error);
Unreachable unreachableByWindowsError(uint32_t error);

enum class PathKind { kDirectory, kRegularFile, kOther };

// What a path leads to, every link followed, from one look at it.
struct PathTarget {
    Unreachable unreachable = Unreachable::kNo;
    std::string why;                  // the system's reason, when unreachable
    std::filesystem::path finalPath;  // as resolvedPath gives it
    PathKind kind = PathKind::kOther;
    uint64_t size = 0;      // of a regular file
    bool readable = false;  // a regular file known to open for reading (on Windows every one reached)
};

// Follows `path` to what it leads to: on Windows by opening it (GetFinalPathNameByHandleW; a regular
// file that can't be opened for reading is unreachable, kOther), elsewhere by stat and the canonical
// path. A pipe or a device is kOther, and is never read.
PathTarget reachPath(const std::filesystem::path& path);

// reachPath for a name of a listing of `directory`, whose own final path is `directoryFinal`. Where the
// listing shows every link (not on Windows) a name that is none extends that path as it is.
PathTarget reachListedName(const std::filesystem::path& directory,
                           const std::filesystem::path& directoryFinal, const ListedName& listed);

// What a walk of a directory does with one of its names.
enum class NameVerdict {
    kFile,          // a regular file inside
    kDirectory,     // a directory inside, not yet open on the way down
    kLeadsOut,      // its final path is outside the root
    kLeadsNowhere,  // a link to nothing
    kLoops,         // a link to a directory open on the way down, or links in a circle
    kUnreadable,    // it can't be reached, for another reason than a link's
    kNotRegular,    // neither a regular file nor a directory
};

// Judges a name by its final path against `root`'s (both as resolvedPath gives them) and against the
// final paths of the directories `open` on the way down (the root first). A name the listing doesn't
// show as a link can only be unreadable where it can't be reached.
NameVerdict judgeName(bool listedAsLink, const PathTarget& target, const std::filesystem::path& root,
                      const std::vector<std::filesystem::path>& open);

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
