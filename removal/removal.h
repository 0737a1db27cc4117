#pragma once
// Removing unused versions, for launchers made with kFeatureRemoveUnused. Each start says, for as long
// as its application runs, that its extraction directory is in use (removal/in_use.h), and keeps the
// directory's version marker (removal/version_marker.h) up to date while it holds the directory's lock;
// once a day, after the application has started, a pass removes the directories beside it that
// launchers of other versions of the same application left and nobody has used for the days asked for
// (removal/removal_pass.h).
//
// The main sequence calls the steps below in their order, on its own thread. Nothing here ever ends the
// process or reports anything: a step that fails is left undone, and the marker then vouches for
// nothing.

#include <cstddef>
#include <cstdint>

#include "removal/version_marker.h"

// Whose versions these are, and when one of them goes.
struct RemovalIdentity {
    const wchar_t* company;  // a marker with other texts is another application's
    const wchar_t* product;
    uint32_t days;             // a version goes once unused for more days than this; 0: as soon as unused
    MarkerIdentity container;  // this launcher's, whose entries its marker lists
};

// What removal borrows from the launcher's other subsystems, handed in by the main sequence, so that it
// stands beside them and uses none of them itself.
struct RemovalTools {
    // The directory template's last component, and whether `name` (`length` units) is a name it can
    // expand to: a version's directory, or a link to one (templates/template_syntax.h).
    const wchar_t* versionPattern;
    bool (*matchesVersionName)(const wchar_t* pattern, const wchar_t* name, size_t length);
    // The checksum of a file open for reading, from its start, as the container stores checksums, read
    // through the caller's `buffer` (payload/file_checksum.h).
    uint32_t (*fileChecksum)(void* file, unsigned char* buffer, size_t capacity);
    // Makes the directories above `filePath`, as the extraction makes them (payload/directories.h).
    bool (*makeParentDirectories)(const wchar_t* filePath);
};

// Before anything touches extractionDirectory: keeps `identity` and `tools` for the steps below, and
// makes the object that says the directory is in use, so that no remover ever takes it for unused.
void beginRemoval(const RemovalIdentity& identity, const RemovalTools& tools);

// With extractionDirectory's lock held, before the first entry is unpacked: records today's use in the
// directory's marker, at most once a day; or, when the marker is missing, damaged, another application's
// or lists another container, starts writing it anew (the directory is made if need be).
void openVersionMarker();

// Lists an entry of the container (`name`, `size` bytes, the stored `checksum`), in container order, in
// a marker being written.
void listInVersionMarker(const wchar_t* name, uint64_t size, uint32_t checksum);

// Still with the lock held, after the last entry: ends a marker being written (the end of the list,
// then the identity that makes it complete); and when the in-use object couldn't be made the user's
// own, holds the directory open instead until the process ends.
void closeVersionMarker();

// Once the application runs: starts a removal pass on a thread of its own, unless one went through to
// its end today, and returns at once. The thread uses nothing the main thread does and holds nothing it
// needs; it simply stops when the process ends, so the launcher's exit and status stay what the
// application's end makes them.
void startRemovalPass();

// Whether startRemovalPass would start a pass: none went through to its end today, as the marker that
// openVersionMarker read says.
bool removalPassDue();
