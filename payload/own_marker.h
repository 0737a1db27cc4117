#pragma once
// The launcher's own version marker (payload/version_marker.h), kept by each start of a launcher made
// with the setting to remove unused versions. Nothing here ever ends the process or reports anything:
// a step that fails is left undone, and the marker then vouches for nothing.

#include <cstdint>

#include "payload/version_marker.h"

// With extractionDirectory's lock held, before the first entry is unpacked: records today's use in the
// directory's marker, at most once a day; or, when the marker is missing, damaged, another application's
// or lists another container, starts writing it anew (the directory is made if need be).
void openVersionMarker(const MarkerIdentity& identity);

// Lists the entry whose header was just read (entryName, `size` bytes, the stored `checksum`) in a
// marker being written.
void listInVersionMarker(uint64_t size, uint32_t checksum);

// Ends a marker being written: the end of the list, then the identity that makes it complete.
void closeVersionMarker();

// For the removal pass: the day of this start, whether a pass is due (none went through to its end
// today), and its record once it went through.
uint32_t versionMarkerDay();
bool removalPassDue();
void recordRemovalPass();
