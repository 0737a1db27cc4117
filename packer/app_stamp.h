#pragma once
// The stamp of an application directory, for build systems: one line for each file the packer would
// pack, with its size, modification and change time, and one for each symbolic link on the way, with
// its target. A build step that runs on every build rewrites the stamp file only when it differs, and
// the launcher depends on that file: so the launcher is made again when a file was added, removed,
// renamed or changed, without reading any content. The change time catches what the modification time
// misses, a file copied in with its old time stamp (cp -p) or renamed over another; nobody can set it.
//
// The stamp file is text: the line "tarvos-onefile stamp 1", then, in ascending order of the names of
// each directory and depth first, a line of tab-separated fields for each name below the directory
// ("/" between components; a tab, newline, other control character or "\" in a name escaped as
// "\xHH" or "\\"):
//   file  SIZE  MODIFIED  CHANGED  PATH     a file, through a link too (times as SECONDS.NANOSECONDS)
//   link  PATH  TARGET                      a symbolic link; what it leads to follows when it is followed
//   other PATH                              anything else, which the packer refuses
// The times count from the host's epoch: the file is only ever compared with its own earlier version.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/messages.h"

// A file system time: seconds since the host's epoch (1970 on Linux, 1601 on Windows) and nanoseconds.
struct StampTime {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
};

struct FileStamp {
    uint64_t size = 0;
    StampTime modified;
    StampTime changed;  // the inode's change time (Linux st_ctim, Windows FILE_BASIC_INFO.ChangeTime)
};

// The stamp of the file `path` leads to, links followed. @return false with the system's reason in `why`.
bool readFileStamp(const std::filesystem::path& path, FileStamp& stamp, std::string& why);

// The clock file times are taken from, now.
StampTime currentStampTime();

// The bytes of a name as the file system holds them; on Windows its UTF-16 units as UTF-8 (a lone
// surrogate as its own three bytes, so that different names stay different).
std::string stampNameText(const std::filesystem::path& name);

// The stamp text of `appDir`, and the latest time any of its files shows. Follows the symbolic links the
// packer follows; links the packer refuses (leading nowhere, out of the directory, in a loop) appear
// with their target and are not followed. @return false with the reason in `failure` when a directory
// or a file's times can't be read.
bool appStampText(const std::filesystem::path& appDir, std::string& text, StampTime& latest,
                  Failure& failure);

// Writes the stamp of `appDir` to `stampFile` unless the file holds it already; `rewritten` says whether
// it did. The stamp file is an output like any other: never inside the directory, and never written
// over another file than a stamp. @return false with the reason in `failure`, the stamp file left as it
// was.
bool updateAppStamp(const std::filesystem::path& appDir, const std::filesystem::path& stampFile,
                    bool& rewritten, Failure& failure);

// Whether `path` is a stamp file, by its first line.
bool isStampFile(const std::filesystem::path& path);
