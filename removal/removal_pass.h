#pragma once
// The removal pass over the directories beside extractionDirectory (removal/removal.h starts it). It runs
// on a thread of its own while the main thread waits for the application, and the process's end stops it
// wherever it is: so it uses only the system's calls and buffers of its own (no heap of the C runtime,
// whose lock a stopped thread could keep), never ends the process and never reports anything. Every step
// that fails leaves the directory as it was, or for a later pass to finish.
//
// Nothing here follows what it didn't check, and nothing is deleted by its name. A candidate is opened
// once, as the directory itself and not through a link, before anything in it is read; that handle
// stays open, without sharing its deletion, until the directory is gone, and it is what the directory is
// renamed and removed through. Its file ID (volume serial and file index) is taken then and must be
// the one found under the new name after the rename. Every file and directory below it is opened in
// turn, and is judged by that handle: not a link, and its final path the root's (from the root's
// handle) followed by the path the walk took to it; it is read, and deleted, only through that handle.
// So a directory or a link put in the place of anything, at any moment, is found elsewhere than where
// the walk looks and is left alone, and so is everything it leads to.
//
// Under Wine every file operation follows symbolic links, even with FILE_FLAG_OPEN_REPARSE_POINT, and
// a link to a file is listed as a plain file; but a final path is where a link led, and a file or
// directory whose deletion was asked for through a handle goes only if it is still the same one when
// the handle closes. On Windows the handles also keep every directory on the way from being renamed.

#include <cstdint>

#include "removal/removal.h"

// Removes, on the calling thread, the directories beside extractionDirectory that are versions of the
// application `identity` names, or removals of them cut short, and that nobody uses or unpacks into,
// whose marker lists everything in them and, but for a removal cut short, that were unused for more
// than identity.days days before `today`. Uses only one pass's buffers of its own: one pass at a time.
void removeUnusedVersions(const RemovalIdentity& identity, const RemovalTools& tools, uint32_t today);
