#pragma once
// Removing unused versions, for launchers made with the setting: each start keeps its own directory's
// version marker (payload/version_marker.h) and, once a day, removes the directories beside it that
// launchers of other versions of the same application left and nobody has used for the days asked
// for. Nothing here ever ends the process or reports anything: a step that fails is left undone.

#include <cstdint>

#include "payload/version_marker.h"

// With extractionDirectory's lock held, before the first entry is unpacked: records today's use in the
// directory's marker, at most once a day; or, when the marker is missing, damaged, another application's
// or lists another container, starts writing it anew (the directory is made if need be).
void openVersionMarker(const MarkerIdentity& identity);

// Lists the entry whose header was just read (entryName, `size` bytes) in a marker being written.
void listInVersionMarker(uint64_t size);

// Ends a marker being written: the end of the list, then the identity that makes it complete.
void closeVersionMarker();

// Starts a removal pass on a thread of its own, unless one went through to its end today, and returns at
// once. The thread uses nothing the main thread does and holds nothing it needs; it simply stops when
// the process ends, so the launcher's exit and status stay what the application's end makes them.
void startRemovingUnused();

// For the pass: the day of this start, whether a pass is due, and its record once it went through.
uint32_t versionMarkerDay();
bool removalPassDue();
void recordRemovalPass();
