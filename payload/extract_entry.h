#pragma once
// The launcher's side of each record: where the entry goes, then whether and how its file is written.

#include "payload/payload_stream.h"
#include "payload/unpack_observer.h"

// Reads the next record's header from payloadStream, its name into entryName, and composes the
// entry's targetPath below extractionDirectory. @return false for the terminator. Ends the process on
// a failed read or a path too long for targetPath.
bool readEntryHeader(RecordHeader& header);

// Composes targetPath below extractionDirectory from the name in entryName. @return false, when the
// path doesn't fit, instead of ending the process as reading a header does.
bool composeTargetPathIfRoom();

// Whether the entry at `index` (container order), whose targetPath was just composed, can stay as it
// is: its file's checksum is the stored one, or, with the quick check, its size and time are the ones
// recorded for it. The extraction's own judgement, also made for every entry by a start that looks
// before it decodes.
bool entryInPlace(size_t index, uint32_t stored);

// The same judgement of the file at `path` for an entry whose file isn't below a directory this start
// made, read through `buffer` (`capacity` bytes); a null `buffer` reads through fileChecksum()'s own.
// With a buffer of its own, for a different `index` each, several threads may ask at once: it uses only
// the system's calls (payload/quick_check.h).
bool fileInPlace(size_t index, const wchar_t* path, uint32_t stored, unsigned char* buffer, size_t capacity);

// For a start that looks before it decodes: places the entry at `index` whose targetPath was just
// composed, as the extraction would, when that needs none of its data: it is in place, or it is empty
// (its file is created or truncated). @return false when its data would have to be written. The
// entries placed so, from the first on, are left as they are by extractEntry() when the start decodes
// after all: they were placed as the extraction would have placed them, and nothing was written since.
bool placeEntryWithoutData(size_t index, uint64_t size, uint32_t stored);

// Takes the entries from the first on up to `count` for placed, as placeEntryWithoutData() leaves
// them: a start that looked on the writer threads (payload/parallel_unpack.h) found them so.
void takeEntriesAsPlaced(size_t count);

// Counts the entry whose header was just read. @return its index in container order.
size_t countEntry();

// Whether the entry at `index` was placed already by a start that looked before it decoded: its data
// is then only passed over.
bool entryPlacedAlready(size_t index);

// Whether this start has begun to write an entry's data into its file.
bool anyEntryWritten();

// Says that this start begins to write an entry's data, on any thread.
void noteEntryWritten();

// Places the entry whose header was just read: leaves a file whose checksum already matches untouched,
// and otherwise creates or rewrites it from the record's data, telling `progress` (when given) after
// every chunk of it. The first entry's target becomes programPath. Completes, or ends the process.
void extractEntry(const RecordHeader& header, DecodeProgress progress);
