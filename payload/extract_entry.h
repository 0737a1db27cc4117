#pragma once
// The launcher's side of each record: where the entry goes, then whether and how its file is written.

#include "payload/payload_stream.h"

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

// For a start that looks before it decodes: places the entry at `index` whose targetPath was just
// composed, as the extraction would, when that needs none of its data: it is in place, or it is empty
// (its file is created or truncated). @return false when its data would have to be written. The
// entries placed so, from the first on, are left as they are by extractEntry() when the start decodes
// after all: they were placed as the extraction would have placed them, and nothing was written since.
bool placeEntryWithoutData(size_t index, uint64_t size, uint32_t stored);

// Whether this start has begun to write an entry's data into its file.
bool anyEntryWritten();

// Places the entry whose header was just read: leaves a file whose checksum already matches untouched,
// and otherwise creates or rewrites it from the record's data. The first entry's target becomes
// programPath. Completes, or ends the process.
void extractEntry(const RecordHeader& header);
