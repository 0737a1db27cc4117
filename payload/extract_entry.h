#pragma once
// The launcher's side of each record: where the entry goes, then whether and how its file is written.

#include "payload/payload_stream.h"

// Reads the next record's header from payloadStream, its name into entryName, and composes the
// entry's targetPath below extractionDirectory. @return false for the terminator. Ends the process on
// a failed read or a path too long for targetPath.
bool readEntryHeader(RecordHeader& header);

// Places the entry whose header was just read: leaves a file whose checksum already matches untouched,
// and otherwise creates or rewrites it from the record's data. The first entry's target becomes
// programPath. Completes, or ends the process.
void extractEntry(const RecordHeader& header);
