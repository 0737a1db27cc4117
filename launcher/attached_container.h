#pragma once
// The container the command that made this launcher attached to its image.

#include "payload/payload_stream.h"

// Where the container is in the running image; a zero length when there is none or the settings area
// points outside the image.
PayloadBlob attachedContainer();

// The entries' table the command stored beside the container; a zero length when there is none or the
// settings area points outside the image.
PayloadBlob attachedEntryTable();

// The hash of the container and the table together that the command stored (payload/container_hash.h).
uint64_t attachedHash();

// The checksum in the image's headers, which the command that made this launcher computed over the
// whole file: with the container's length, what tells this launcher's container from another's.
uint32_t imageChecksum();
