#pragma once
// Unpacking on two writer threads, for launchers made with kFeatureParallelUnpack. The main thread
// reads the container as always (payloadStream, the one reader), composes each entry's path, makes the
// directories and hands each entry with its data to the writers through a bounded queue; a writer
// judges the file already there as the extraction does (its checksum; with the quick check, its size
// and time first) and writes the file when it differs. So decoding, the checksums and the writes run
// side by side. A start that looks before it decodes (payload/entries_in_place.h) looks on the same
// writers, and the extraction that may follow keeps them running.
//
// What a start writes, and every message and status, are those of unpacking on one thread: a failure
// is that of the first failing entry in container order. A failure the main thread finds ahead of the
// writers (damaged data, a name too long, a path too long for targetPath, "{HOME}" that can't be
// expanded) is held back until every entry before it has been written or has failed; a writer's
// failure (a file that can't be opened or written, written data that doesn't match its checksum) is
// reported by the main thread, after the entries before it. Only the entries after the failing one
// differ: they may have been written, or partly written, before the failure was known. When a failure
// is reported the writers have been stopped and waited for.
//
// The writers use only the system's calls and buffers of their own, never the C runtime's heap or its
// streams, and never end the process: whatever ends it finds them idle or gone, holding no lock.

#include <cstddef>
#include <cstdint>

#include "base/capacities.h"
#include "payload/payload_stream.h"
#include "payload/unpack_observer.h"

// The queue's bounds: entries handed over and not yet written or skipped, each with its path
// (kPathCapacity units, 512 KiB for all), and chunks of their data decoded and not yet written (4 MiB
// in all: more than most single files, so that a large file doesn't keep the other writer idle). A
// chunk is filled kWriteChunkSize bytes at a time, as a start on one thread reads and writes them, and
// written in one call. The memory is taken when the writers start and given back when they stop.
constexpr size_t kQueuedEntries = 64;
constexpr size_t kQueuedChunkBytes = 4 * kWriteChunkSize;
constexpr size_t kQueuedChunks = 32;
constexpr size_t kWriterThreads = 2;

// While the main thread waits for the writers, `waiting` is called (on the main thread) after every
// wake-up and at least this often.
constexpr unsigned long kWaitingLookMilliseconds = 50;

// Starts the writer threads, unless they run already; `waiting` (the decoding's progress so far) may be
// null. @return false when no thread or no memory for the queue could be had: the caller then unpacks on
// its own thread.
bool startWriters(DecodeProgress waiting);

// Reads the next record's header from payloadStream, its name into entryName, and composes targetPath,
// as readEntryHeader does. @return false for the terminator. A failed read or a path too long for
// targetPath ends the process once the entries before it are done.
bool readEntryForWriters(RecordHeader& header);

// Hands the entry whose header was just read to the writers, with its data, which it reads from
// payloadStream; makes the directories of an entry that is written without a checksum, and programPath
// the first entry's target. An entry that a start which looked before it decoded placed already
// (entryPlacedAlready()) is not handed over: its data is only read past. The writers judge an entry as
// the extraction does (fileInPlace(), the quick check's record included). `progress`, when given, is told
// after every chunk of the data read. Returns once the data is queued, or ends the process as above.
void queueEntry(const RecordHeader& header, DecodeProgress progress);

// Waits until every queued entry is written or skipped, then stops the writers. Ends the process with
// the first failure in container order, if there was one.
void finishWriters();

// The `index`-th check of the writers' pass: whether that file is in place. Called on a writer thread,
// for each index once, on both threads at once, with the writer's own `path` (`pathCapacity` units)
// and `buffer` (`bufferCapacity` bytes) to use: it may use nothing but its arguments, read-only data
// and the system's calls (no C runtime heap or stream), and never ends the process.
using FileCheck = bool (*)(void* context, size_t index, wchar_t* path, size_t pathCapacity,
                           unsigned char* buffer, size_t bufferCapacity);

// Called on the main thread while it waits for the pass, every kWaitingLookMilliseconds: `done` of the
// pass's `count` files are checked.
using PassProgress = void (*)(uint32_t done, uint32_t count);

// The checks of a start that needn't decode, on the writers (started here if need be; on this thread
// when none can be): `check` of the `count` files, handed out in index order; `checked` may be null.
// @return how many files from the first on are all in place: `count` when every one is, otherwise the
// index of the first that isn't (no file is handed out after it; the other writer may have checked
// one more). The writers stay started.
uint32_t checkFilesOnWriters(uint32_t count, FileCheck check, void* context, PassProgress checked);

// Stops the writers and waits for them; nothing when none runs. For a start that needed no unpacking.
void stopWriters();
