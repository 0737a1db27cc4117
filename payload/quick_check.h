#pragma once
// The quick check, for launchers made with kFeatureQuickCheck: a file whose size and last-write time
// are what this launcher recorded when it last wrote it or found it in place by its checksum is taken
// as in place without being read. What it trades: a file changed in place with its size and time kept
// (put back by a tool that restores times, or changed twice within the file system's time resolution,
// 2 seconds on FAT) is not noticed, and not repaired. The record it keeps: base/check_record.h.

#include <cstddef>
#include <cstdint>

#include "base/check_record.h"

// What the file system says of a file: enough to tell that it was changed.
struct FileStamp {
    uint64_t size = 0;
    uint64_t written = 0;  // last-write time
    bool present = false;  // a file (not a directory) is there
};

// With extractionDirectory's lock held, before the first entry is looked at: takes the record of the
// container and table whose hash is `hash`, with `count` entries, or starts an empty one when the record
// is missing, damaged or another's. Without memory for it, or with no directory, the quick check stays
// off for this start and nothing is written.
void openQuickCheck(uint64_t hash, uint32_t count);

// Whether the file at `path` has the stamp recorded for the entry at `index` (container order); `seen`
// gets its stamp as it is now, for recordEntryChecked(). Always false while the quick check is off.
bool quickCheckVouches(size_t index, const wchar_t* path, FileStamp& seen);

// Records `seen`, the stamp the entry's file had before it was found in place by its checksum.
void recordEntryChecked(size_t index, const FileStamp& seen);

// Records the stamp of the file at `path`, just written with the entry's stored checksum.
void recordEntryWritten(size_t index, const wchar_t* path);

// The three above may be called on several threads at once, each for entries of its own (the writer
// threads of parallel unpacking): they use only the system's calls and the record's memory at `index`.

// Writes the record when this start changed it: the entries with a zero hash, then the hash that makes
// it complete. Failures leave a record that vouches for nothing.
void closeQuickCheck();
