#include <windows.h>
#include <zlib.h>

#include <atomic>

#include "base/failure.h"
#include "base/launcher_state.h"
#include "base/unique_handle.h"
#include "base/wide_text.h"
#include "payload/container_format.h"
#include "payload/directories.h"
#include "payload/extract_entry.h"
#include "payload/file_checksum.h"
#include "payload/payload_stream.h"
#include "payload/quick_check.h"

namespace {
// Where a written entry's data goes, and the CRC-32 of what has gone there; who follows the decoding.
struct EntryOutput {
    HANDLE file;
    uLong crc;
    DecodeProgress progress;
};
}  // namespace

// The entries seen so far, in container order: the next one's index.
static size_t entriesSeen;
// The entries, from the first on, that a start which looked before it decoded placed already: the
// extraction finds them as the look left them, since nothing was written in between, and only passes
// over their data.
static size_t entriesPlaced;
// Set by the writer threads of parallel unpacking too, read by the progress window.
static std::atomic<bool> wroteEntry{false};

static void composeTargetPath() {
    size_t length = copyText(targetPath, kPathCapacity, extractionDirectory);
    length = appendUnits(targetPath, kPathCapacity, length, L"\\", 1);
    appendUnits(targetPath, kPathCapacity, length, entryName, textLength(entryName));
}

bool composeTargetPathIfRoom() {
    return joinPathIfRoom(targetPath, kPathCapacity, extractionDirectory, entryName);
}

bool readEntryHeader(RecordHeader& header) {
    const PayloadStatus status = readRecordHeader(payloadStream, entryName, header);
    if (status == PayloadStatus::kEnd) return false;
    // The path is composed as soon as the name is whole: a path too long for targetPath ends the
    // launcher even when the bytes behind the name are damaged.
    if (header.nameUnits != 0) composeTargetPath();
    if (status != PayloadStatus::kRead) failPayloadRead(status);
    return true;
}

// Truncates and rewrites in place (CREATE_ALWAYS); no temporary file, so an interrupted run leaves a
// partial file whose checksum differs and which the next run rewrites.
static UniqueFile openForWriting() {
    makeParentDirectories(targetPath);
    UniqueFile file(
        CreateFileW(targetPath, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) failOpenForWriting();
    return file;
}

static void followChunk(void* context, const unsigned char*, size_t) {
    const EntryOutput& output = *static_cast<const EntryOutput*>(context);
    if (output.progress != nullptr) output.progress(payloadStream.input.pos, payloadStream.input.size);
}

static void writeEntryChunk(void* context, const unsigned char* bytes, size_t count) {
    EntryOutput& output = *static_cast<EntryOutput*>(context);
    output.crc = crc32(output.crc, bytes, static_cast<uInt>(count));
    DWORD written = 0;
    if (!WriteFile(output.file, bytes, static_cast<DWORD>(count), &written, nullptr)) {
        reportSystemFailure(kMessageUnpackFile, GetLastError());
    }
    followChunk(context, bytes, count);
}

// A file below a directory this start created can only be one this start wrote, so it checks as a
// missing file would: the probe, a failing open for every file of a cold start, is left out. A stored
// 0, which the packer never writes, keeps it: such a record could otherwise tell a file written under
// a second spelling of an earlier record's name from a missing one.
bool entryInPlace(size_t index, uint32_t stored) {
    if (stored != 0 && isInsideNewDirectory(targetPath)) return false;
    return fileInPlace(index, targetPath, stored, nullptr, 0);
}

bool fileInPlace(size_t index, const wchar_t* path, uint32_t stored, unsigned char* buffer, size_t capacity) {
    // The file's stamp is taken before it is read: a change while it is read gives it another one.
    FileStamp seen;
    if (quickCheckVouches(index, path, seen)) return true;
    const uint32_t current =
        buffer != nullptr ? fileChecksumThrough(path, buffer, capacity) : fileChecksum(path);
    if (current != stored) return false;
    // A stored 0 is found in place for a missing or empty file too: nothing to vouch for.
    if (stored != 0) recordEntryChecked(index, seen);
    return true;
}

bool anyEntryWritten() {
    return wroteEntry.load(std::memory_order_relaxed);
}

void noteEntryWritten() {
    wroteEntry.store(true, std::memory_order_relaxed);
}

void takeEntriesAsPlaced(size_t count) {
    entriesPlaced = count;
}

size_t countEntry() {
    return entriesSeen++;
}

bool entryPlacedAlready(size_t index) {
    return index < entriesPlaced;
}

bool placeEntryWithoutData(size_t index, uint64_t size, uint32_t stored) {
    if (!entryInPlace(index, stored)) {
        if (size != 0) return false;
        // An empty file checks as 0: an empty entry stored with another checksum is created or truncated
        // on every start, as its extraction does, with nothing to decode for it.
        openForWriting();
    }
    if (index == entriesPlaced) ++entriesPlaced;
    return true;
}

void extractEntry(const RecordHeader& header, DecodeProgress progress) {
    const size_t index = countEntry();
    if (programPath[0] == 0) copyText(programPath, kPathCapacity, targetPath);

    // The checksums alone decide; the stored size is never compared with the file's length.
    UniqueFile file;
    if (!entryPlacedAlready(index) && !entryInPlace(index, header.checksum)) {
        file = openForWriting();
        // An empty entry's truncation writes no file a person would wait for.
        if (header.size > 0) noteEntryWritten();
    }

    // A skipped entry's data is still decoded: the stream can only be read in order.
    EntryOutput output = {file.get(), crc32(0L, Z_NULL, 0), progress};
    const RecordDataSink sink = file ? writeEntryChunk : progress != nullptr ? followChunk : nullptr;
    const PayloadStatus status =
        readRecordData(payloadStream, header.size, writeChunk, kWriteChunkSize, sink, &output);
    if (status != PayloadStatus::kRead) failPayloadRead(status);
    // The frame carries no checksum of its own: damage the decoder can't see would become a wrong file
    // reported as success. What is written must match the checksum stored for it (0 stores none).
    if (file && header.size > 0 && header.checksum != 0 &&
        storedChecksum(static_cast<uint32_t>(output.crc)) != header.checksum) {
        file.reset();
        reportFailure(kMessageDecodeData);
    }
    // Closed first: the file's last-write time is then the one the next start finds. An empty entry
    // whose stored checksum isn't 0 never checks as in place, so it is never recorded either.
    if (!file || header.size == 0 || header.checksum == 0) return;
    file.reset();
    recordEntryWritten(index, targetPath);
}
