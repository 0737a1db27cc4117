// The writer threads and the queue between them and the main thread.
//
// One lock (queueLock) guards every field below that both sides touch; the main thread sleeps on
// mainWake, each writer on its own `wake`, woken only for what it waits for (work, its entry's data, its
// entry's directories) or for a failure and the end. An entry's slot and its path are the main thread's until
// the entry is queued, then the entry belongs to the writer that claims it until its state is final, and the
// slot is reused only by the main thread once every entry before it is final too. The chunks of data follow
// one another in one ring in container order, so an entry's chunks are a run of it; a writer releases each
// chunk once written, the main thread reuses them in order. A chunk is filled outside the lock by the main
// thread alone, and read outside the lock by the writer of its entry alone, after the lock has passed it on.
#include <windows.h>
#include <zlib.h>

#include "base/failure.h"
#include "base/launcher_state.h"
#include "base/unique_handle.h"
#include "base/wide_text.h"
#include "payload/container_format.h"
#include "payload/directories.h"
#include "payload/extract_entry.h"
#include "payload/parallel_unpack.h"
#include "payload/payload_stream.h"
#include "payload/quick_check.h"

namespace {
enum class EntryState : uint8_t {
    kQueued,             // no writer has it yet
    kClaimed,            // a writer takes its file's checksum, or writes it
    kNeedsDirectories,   // its file differs: the main thread is asked to make its directories
    kMakingDirectories,  // the main thread makes them
    kDirectoriesMade,
    // Final: the entry is done with, its chunks released.
    kSkipped,    // its file has the stored checksum
    kWritten,    // written, as far as its data went
    kFailed,     // the first failure of a writer, or of its directories, is recorded
    kAbandoned,  // left undone: a failure before it ends the start
};

enum class Failure : uint8_t {
    kNone,
    kOpen,      // the file can't be opened for writing
    kWrite,     // writing failed, with a system error code
    kData,      // the data written doesn't give the stored checksum
    kHome,      // "{HOME}" can't be expanded for the entry's directories
    kDecode,    // the main thread's: damaged data, or a failed read
    kOverflow,  // the main thread's: a name or a path too long for its buffer
};

struct QueuedEntry {
    size_t index;  // in container order, for the quick check's record
    uint64_t size;
    uint32_t checksum;
    bool probe;         // the file's checksum decides; otherwise it is written at once
    bool dataComplete;  // the main thread has queued all the data there will be
    bool dataCut;       // it stopped at a failure of its own: the data is cut short, and not checked
    EntryState state;
    uint64_t firstChunk;  // its data: chunks [firstChunk, firstChunk + chunks) of the ring
    uint64_t chunks;
    uint64_t releasedTo;  // its chunks before this one are released
    wchar_t path[kPathCapacity];
};

// What a writer sleeps for.
enum class Waiting : uint8_t { kNothing, kWork, kData, kDirectories };

// What a writer has of its own.
struct Writer {
    HANDLE thread;
    CONDITION_VARIABLE wake;
    Waiting waiting;
    uint64_t waitingOrder;        // the entry whose data or directories it waits for
    unsigned char buffer[65536];  // for checksums, as large as fileChecksum()'s
    wchar_t path[kPathCapacity];  // for the pass of a start that needn't decode
};

// The queue's memory, taken while the writers run.
struct QueueMemory {
    QueuedEntry entries[kQueuedEntries];
    unsigned char chunks[kQueuedChunks][kQueuedChunkBytes];
};

// The first failure in container order that a writer met, or the main thread on a writer's behalf.
struct RecordedFailure {
    Failure kind;
    DWORD code;
    wchar_t path[kPathCapacity];
};
}  // namespace

constexpr uint64_t kNoOrder = ~uint64_t(0);
constexpr SIZE_T kWriterStackBytes = 256 * 1024;

static SRWLOCK queueLock = SRWLOCK_INIT;
static CONDITION_VARIABLE mainWake = CONDITION_VARIABLE_INIT;
static unsigned mainWaiting;
static DecodeProgress waitingProgress;
static QueueMemory* queue;

static Writer writers[kWriterThreads];
static size_t writerCount;
static bool stopping;

// Entries by their order in the container, which is also their count: [entriesRetired, entriesQueued)
// are in the ring, those from entriesClaimed on have no writer yet.
static uint64_t entriesQueued;
static uint64_t entriesClaimed;
static uint64_t entriesRetired;
static size_t directoryRequests;

static uint32_t chunkBytes[kQueuedChunks];
static bool chunkReleased[kQueuedChunks];
static uint64_t chunksQueued;
static uint64_t chunksRetired;

// Zero-filled, so that its path costs the image nothing; its order apart.
static RecordedFailure recorded;
static uint64_t recordedOrder = kNoOrder;
// The main thread's own failure, once it has one: entries after it are left undone.
static uint64_t ownFailureOrder = kNoOrder;

// The pass of a start that needn't decode: files [0, passCount), handed out from passNext on while
// none before passFirstOut is found out of place.
static FileCheck passCheck;
static void* passContext;
static size_t passCount;
static size_t passNext;
static size_t passDone;
static size_t passBusy;
static size_t passFirstOut;

static void lock() {
    AcquireSRWLockExclusive(&queueLock);
}

static void unlock() {
    ReleaseSRWLockExclusive(&queueLock);
}

static QueuedEntry& entryAt(uint64_t order) {
    return queue->entries[order % kQueuedEntries];
}

static unsigned char* chunkAt(uint64_t chunk) {
    return queue->chunks[chunk % kQueuedChunks];
}

static void wakeMain() {
    if (mainWaiting != 0) WakeConditionVariable(&mainWake);
}

// Wakes the writers that sleep for `waiting` (of entry `order`, for data and directories); with
// kNothing, every writer that sleeps.
static void wakeWriters(Waiting waiting = Waiting::kNothing, uint64_t order = 0) {
    for (size_t i = 0; i < writerCount; ++i) {
        Writer& writer = writers[i];
        if (writer.waiting == Waiting::kNothing) continue;
        if (waiting != Waiting::kNothing &&
            (writer.waiting != waiting || (waiting != Waiting::kWork && writer.waitingOrder != order))) {
            continue;
        }
        // Taken off at once, so that the next entry's wake goes to the other writer, not to this one
        // before it has run.
        writer.waiting = Waiting::kNothing;
        WakeConditionVariable(&writer.wake);
        // An entry is work for one writer; the next entry wakes the next.
        if (waiting == Waiting::kWork) return;
    }
}

static bool isFinal(EntryState state) {
    return state >= EntryState::kSkipped;
}

// The order beyond which nothing matters any more: entries after it are left undone.
static uint64_t failureLimit() {
    return recordedOrder < ownFailureOrder ? recordedOrder : ownFailureOrder;
}

static bool abandons(uint64_t order) {
    return stopping || order > failureLimit();
}

static void recordFailure(uint64_t order, Failure kind, DWORD code, const wchar_t* path) {
    if (order >= recordedOrder) return;
    recordedOrder = order;
    recorded.kind = kind;
    recorded.code = code;
    copyText(recorded.path, kPathCapacity, path);
    wakeWriters();
}

static void retireChunks() {
    while (chunksRetired < chunksQueued && chunkReleased[chunksRetired % kQueuedChunks]) ++chunksRetired;
}

static void releaseChunksTo(QueuedEntry& entry, uint64_t end) {
    for (; entry.releasedTo < end; ++entry.releasedTo) chunkReleased[entry.releasedTo % kQueuedChunks] = true;
    retireChunks();
}

// Makes the entry's state final and lets go of everything it holds.
static void finishEntry(QueuedEntry& entry, EntryState state) {
    entry.state = state;
    releaseChunksTo(entry, entry.firstChunk + entry.chunks);
    while (entriesRetired < entriesQueued && isFinal(entryAt(entriesRetired).state)) ++entriesRetired;
    wakeMain();
}

static void sleepWriter(Writer& self, Waiting waiting, uint64_t order = 0) {
    self.waiting = waiting;
    self.waitingOrder = order;
    SleepConditionVariableSRW(&self.wake, &queueLock, INFINITE, 0);
    self.waiting = Waiting::kNothing;
}

static void waitOnMain() {
    ++mainWaiting;
    SleepConditionVariableSRW(&mainWake, &queueLock,
                              waitingProgress != nullptr ? kWaitingLookMilliseconds : INFINITE, 0);
    --mainWaiting;
    if (waitingProgress != nullptr) {
        unlock();
        waitingProgress(payloadStream.input.pos, payloadStream.input.size);
        lock();
    }
}

// ---- The writers' side. Called with the lock held unless said otherwise.

// Until the main thread has made the entry's directories. @return false when the entry is done with
// instead: left undone, or failed for its directories.
static bool awaitDirectories(Writer& self, QueuedEntry& entry, uint64_t order) {
    entry.state = EntryState::kNeedsDirectories;
    ++directoryRequests;
    wakeMain();
    for (;;) {
        if (entry.state == EntryState::kNeedsDirectories && abandons(order)) {
            --directoryRequests;
            finishEntry(entry, EntryState::kAbandoned);
            return false;
        }
        if (entry.state == EntryState::kDirectoriesMade) return true;
        if (entry.state == EntryState::kFailed) return false;
        sleepWriter(self, Waiting::kDirectories, order);
    }
}

// Writes the entry's data as it comes. @return the state to finish it with; without the lock on the
// way between chunks.
static EntryState writeData(Writer& self, QueuedEntry& entry, uint64_t order, HANDLE file) {
    uLong crc = crc32(0L, Z_NULL, 0);
    for (uint64_t next = entry.firstChunk;;) {
        while (next == entry.firstChunk + entry.chunks && !entry.dataComplete && !abandons(order))
            sleepWriter(self, Waiting::kData, order);
        if (abandons(order)) return EntryState::kAbandoned;
        if (next == entry.firstChunk + entry.chunks) break;
        const DWORD bytes = chunkBytes[next % kQueuedChunks];
        const unsigned char* data = chunkAt(next);
        unlock();
        crc = crc32(crc, data, bytes);
        DWORD written = 0;
        const bool wrote = WriteFile(file, data, bytes, &written, nullptr) != FALSE;
        const DWORD code = wrote ? 0 : GetLastError();
        lock();
        releaseChunksTo(entry, ++next);
        wakeMain();
        if (!wrote) {
            recordFailure(order, Failure::kWrite, code, entry.path);
            return EntryState::kFailed;
        }
    }
    // The frame carries no checksum of its own: what is written must match the one stored for it.
    if (!entry.dataCut && entry.size > 0 && entry.checksum != 0 &&
        storedChecksum(static_cast<uint32_t>(crc)) != entry.checksum) {
        recordFailure(order, Failure::kData, 0, entry.path);
        return EntryState::kFailed;
    }
    return EntryState::kWritten;
}

// Places the entry `order`, claimed by this writer; called without the lock, returns without it.
static void placeEntry(Writer& self, uint64_t order) {
    QueuedEntry& entry = entryAt(order);
    if (entry.probe) {
        const bool inPlace =
            fileInPlace(entry.index, entry.path, entry.checksum, self.buffer, sizeof self.buffer);
        lock();
        if (inPlace) {
            finishEntry(entry, EntryState::kSkipped);
            unlock();
            return;
        }
        const bool made = awaitDirectories(self, entry, order);
        unlock();
        if (!made) return;
    }
    // As a start on one thread opens it: truncated and rewritten in place.
    UniqueFile file(
        CreateFileW(entry.path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr));
    const DWORD code = file ? 0 : GetLastError();
    lock();
    if (!file) {
        recordFailure(order, Failure::kOpen, code, entry.path);
        finishEntry(entry, EntryState::kFailed);
        unlock();
        return;
    }
    if (entry.size > 0) noteEntryWritten();
    const EntryState state = writeData(self, entry, order, file.get());
    unlock();
    // Closed before the entry counts as done: a failure reported then finds the file as it will stay,
    // and the quick check's record the last-write time the next start finds.
    file.reset();
    if (state == EntryState::kWritten && !entry.dataCut && entry.size > 0 && entry.checksum != 0)
        recordEntryWritten(entry.index, entry.path);
    lock();
    finishEntry(entry, state);
    unlock();
}

// Every file handed out is checked, and none is handed out any more: those before passFirstOut are all
// in place.
static bool passEnded() {
    return passBusy == 0 && passNext >= passFirstOut;
}

static void checkNextFile(Writer& self) {
    const size_t index = passNext++;
    ++passBusy;
    unlock();
    const bool inPlace =
        passCheck(passContext, index, self.path, kPathCapacity, self.buffer, sizeof self.buffer);
    lock();
    --passBusy;
    ++passDone;
    if (!inPlace && index < passFirstOut) passFirstOut = index;
    // The main thread looks at the pass's progress on its own clock: it is woken for the end alone.
    if (passEnded()) wakeMain();
}

static bool entryClaimable() {
    return entriesClaimed < entriesQueued && entriesClaimed <= failureLimit();
}

static DWORD WINAPI writerMain(void* parameter) {
    Writer& self = writers[reinterpret_cast<uintptr_t>(parameter)];
    lock();
    while (!stopping) {
        if (passNext < passCount && passNext < passFirstOut) {
            checkNextFile(self);
        } else if (entryClaimable()) {
            const uint64_t order = entriesClaimed++;
            entryAt(order).state = EntryState::kClaimed;
            unlock();
            placeEntry(self, order);
            lock();
        } else {
            sleepWriter(self, Waiting::kWork);
        }
    }
    unlock();
    return 0;
}

// ---- The main thread's side.

static void stopWritersLocked() {
    stopping = true;
    wakeWriters();
    unlock();
    HANDLE threads[kWriterThreads];
    for (size_t i = 0; i < writerCount; ++i) threads[i] = writers[i].thread;
    if (writerCount != 0) WaitForMultipleObjects(static_cast<DWORD>(writerCount), threads, TRUE, INFINITE);
    for (size_t i = 0; i < writerCount; ++i) CloseHandle(threads[i]);
    writerCount = 0;
    VirtualFree(queue, 0, MEM_RELEASE);
    queue = nullptr;
}

// Makes the directories the writers asked for, of the entries that still matter, in container order.
// "{HOME}" is expanded first, once, as the first directory a start on one thread makes would; an entry
// that can't have it fails with it.
static void serveDirectoryRequests() {
    while (directoryRequests != 0) {
        uint64_t order = entriesRetired;
        while (order < entriesQueued &&
               (entryAt(order).state != EntryState::kNeedsDirectories || order > failureLimit())) {
            ++order;
        }
        if (order == entriesQueued) return;
        QueuedEntry& entry = entryAt(order);
        entry.state = EntryState::kMakingDirectories;
        --directoryRequests;
        unlock();
        const bool home = startKnownDirectories();
        if (home) makeParentDirectories(entry.path);
        lock();
        if (home) {
            entry.state = EntryState::kDirectoriesMade;
        } else {
            recordFailure(order, Failure::kHome, 0, entry.path);
            finishEntry(entry, EntryState::kFailed);
        }
        wakeWriters(Waiting::kDirectories, order);
    }
}

static bool finishedThrough(uint64_t limit) {
    for (uint64_t order = entriesRetired; order < entriesQueued && order <= limit; ++order) {
        if (!isFinal(entryAt(order).state)) return false;
    }
    return true;
}

static void reportInOrder(Failure kind, DWORD code) {
    switch (kind) {
        case Failure::kOpen:
            copyText(targetPath, kPathCapacity, recorded.path);
            failOpenForWriting();
        case Failure::kWrite:
            reportSystemFailure(kMessageUnpackFile, code);
        case Failure::kHome:
            failTemplateExpansion(L"{HOME}");
        case Failure::kOverflow:
            capacityOverflow();
        default:
            reportFailure(kMessageDecodeData);
    }
}

// Ends the start with the first failure in container order: the main thread's own, `own` at entry
// `ownOrder` (kNone: none of its own), or an earlier writer's, once every entry up to it is done.
// Called with the lock held.
[[noreturn]] static void failInOrder(uint64_t ownOrder, Failure own) {
    ownFailureOrder = ownOrder;
    wakeWriters();
    for (;;) {
        serveDirectoryRequests();
        if (finishedThrough(failureLimit())) break;
        waitOnMain();
    }
    // For the same entry a writer's failure comes first: it met data that the main thread had read
    // before its own failure.
    const bool writers = recordedOrder <= ownOrder;
    const Failure kind = writers ? recorded.kind : own;
    const DWORD code = recorded.code;
    stopWritersLocked();
    reportInOrder(kind, code);
    // Not reached: every failure operation ends the process.
    capacityOverflow();
}

// Between two steps of the main thread: the directories asked for, and a writer's failure, which
// ends the start.
static void serveWriters() {
    serveDirectoryRequests();
    if (recordedOrder != kNoOrder) failInOrder(kNoOrder, Failure::kNone);
}

// Whether another entry in the queue has the same path but for the case of ASCII letters: a container
// the command made never has two, and one that does is written as one thread writes it.
static bool pathInQueue(const wchar_t* path, size_t length) {
    for (uint64_t order = entriesRetired; order < entriesQueued; ++order) {
        const QueuedEntry& entry = entryAt(order);
        if (!isFinal(entry.state) && entry.path[length] == 0 &&
            sameUnitsIgnoringAsciiCase(entry.path, path, length))
            return true;
    }
    return false;
}

bool startWriters(DecodeProgress waiting) {
    if (writerCount != 0) return true;
    // Of the system, not the C runtime's heap: given back whole when the writers stop.
    queue = static_cast<QueueMemory*>(
        VirtualAlloc(nullptr, sizeof(QueueMemory), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (queue == nullptr) return false;
    waitingProgress = waiting;
    stopping = false;
    lock();
    for (size_t i = 0; i < kWriterThreads; ++i) {
        Writer& writer = writers[i];
        InitializeConditionVariable(&writer.wake);
        writer.waiting = Waiting::kNothing;
        writer.thread = CreateThread(nullptr, kWriterStackBytes, writerMain, reinterpret_cast<void*>(i),
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (writer.thread == nullptr) break;
        ++writerCount;
    }
    if (writerCount != 0) {
        unlock();
        return true;
    }
    stopWritersLocked();
    return false;
}

void stopWriters() {
    if (writerCount == 0) return;
    lock();
    stopWritersLocked();
}

bool readEntryForWriters(RecordHeader& header) {
    const PayloadStatus status = readRecordHeader(payloadStream, entryName, header);
    if (status == PayloadStatus::kEnd) return false;
    // As on one thread, a path too long for targetPath counts before damage behind the name.
    if (header.nameUnits != 0 && !composeTargetPathIfRoom()) {
        lock();
        failInOrder(entriesQueued, Failure::kOverflow);
    }
    if (status != PayloadStatus::kRead) {
        lock();
        failInOrder(entriesQueued,
                    status == PayloadStatus::kNameTooLong ? Failure::kOverflow : Failure::kDecode);
    }
    return true;
}

// Reads the entry's data into chunks of the ring while its writer wants them, into writeChunk once it
// doesn't (its file matched, or it is done with). Each read is of kWriteChunkSize bytes or what is left,
// as on one thread, so that damage leaves the same data written before it, and is told to `progress`.
static void queueData(QueuedEntry& entry, uint64_t order, DecodeProgress progress) {
    for (uint64_t remaining = entry.size; remaining > 0;) {
        lock();
        for (;;) {
            serveWriters();
            if (isFinal(entry.state) || chunksQueued - chunksRetired < kQueuedChunks) break;
            waitOnMain();
        }
        const bool wanted = !isFinal(entry.state);
        unlock();
        size_t filled = 0;
        PayloadStatus status = PayloadStatus::kRead;
        do {
            const size_t count =
                remaining < kWriteChunkSize ? static_cast<size_t>(remaining) : kWriteChunkSize;
            status = readPayload(payloadStream, wanted ? chunkAt(chunksQueued) + filled : writeChunk, count);
            if (status != PayloadStatus::kRead) break;
            if (wanted) filled += count;
            remaining -= count;
            if (progress != nullptr) progress(payloadStream.input.pos, payloadStream.input.size);
        } while (wanted && remaining > 0 && filled < kQueuedChunkBytes);
        lock();
        if (filled != 0 && !isFinal(entry.state)) {
            chunkBytes[chunksQueued % kQueuedChunks] = static_cast<uint32_t>(filled);
            chunkReleased[chunksQueued % kQueuedChunks] = false;
            ++chunksQueued;
            ++entry.chunks;
            wakeWriters(Waiting::kData, order);
        }
        if (status != PayloadStatus::kRead) {
            entry.dataComplete = true;
            entry.dataCut = true;
            wakeWriters(Waiting::kData, order);
            failInOrder(order, Failure::kDecode);
        }
        unlock();
    }
    lock();
    entry.dataComplete = true;
    wakeWriters(Waiting::kData, order);
    unlock();
}

static void followChunk(void* context, const unsigned char*, size_t) {
    (*static_cast<const DecodeProgress*>(context))(payloadStream.input.pos, payloadStream.input.size);
}

// The data of an entry placed already, read past as a start on one thread reads it. Such entries come
// first, before anything is queued.
static void passOverData(const RecordHeader& header, DecodeProgress progress) {
    if (readRecordData(payloadStream, header.size, writeChunk, kWriteChunkSize,
                       progress != nullptr ? followChunk : nullptr, &progress) == PayloadStatus::kRead)
        return;
    lock();
    failInOrder(entriesQueued, Failure::kDecode);
}

void queueEntry(const RecordHeader& header, DecodeProgress progress) {
    if (programPath[0] == 0) copyText(programPath, kPathCapacity, targetPath);
    const size_t index = countEntry();
    if (entryPlacedAlready(index)) return passOverData(header, progress);
    const uint64_t order = entriesQueued;
    // As on one thread: a file below a directory this start made is written without a look, and its
    // directories are made here, ahead of the writers.
    const bool probe = header.checksum == 0 || !isInsideNewDirectory(targetPath);
    if (!probe) {
        if (!startKnownDirectories()) {
            lock();
            failInOrder(order, Failure::kHome);
        }
        makeParentDirectories(targetPath);
    }
    const size_t length = textLength(targetPath);
    lock();
    for (;;) {
        serveWriters();
        if (entriesQueued - entriesRetired < kQueuedEntries && !pathInQueue(targetPath, length)) break;
        waitOnMain();
    }
    QueuedEntry& entry = entryAt(order);
    entry.index = index;
    entry.size = header.size;
    entry.checksum = header.checksum;
    entry.probe = probe;
    entry.dataComplete = false;
    entry.dataCut = false;
    entry.state = EntryState::kQueued;
    entry.firstChunk = chunksQueued;
    entry.chunks = 0;
    entry.releasedTo = chunksQueued;
    copyText(entry.path, kPathCapacity, targetPath);
    ++entriesQueued;
    wakeWriters(Waiting::kWork);
    unlock();
    queueData(entry, order, progress);
}

void finishWriters() {
    lock();
    for (;;) {
        serveWriters();
        if (entriesRetired == entriesQueued) break;
        waitOnMain();
    }
    stopWritersLocked();
}

uint32_t checkFilesOnWriters(uint32_t count, FileCheck check, void* context, PassProgress checked) {
    if (!startWriters(waitingProgress)) {
        static unsigned char buffer[sizeof Writer::buffer];
        for (uint32_t index = 0; index < count; ++index) {
            if (!check(context, index, targetPath, kPathCapacity, buffer, sizeof buffer)) return index;
            if (checked != nullptr) checked(index + 1, count);
        }
        return count;
    }
    lock();
    passCheck = check;
    passContext = context;
    passNext = 0;
    passDone = 0;
    passBusy = 0;
    passFirstOut = count;
    passCount = count;
    wakeWriters();
    while (!passEnded()) {
        ++mainWaiting;
        SleepConditionVariableSRW(&mainWake, &queueLock,
                                  checked != nullptr ? kWaitingLookMilliseconds : INFINITE, 0);
        --mainWaiting;
        if (checked == nullptr) continue;
        const uint32_t done = static_cast<uint32_t>(passDone);
        unlock();
        checked(done, count);
        lock();
    }
    const uint32_t first = static_cast<uint32_t>(passFirstOut);
    passCount = 0;
    passNext = 0;
    unlock();
    return first;
}
