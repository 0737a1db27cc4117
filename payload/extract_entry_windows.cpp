#include <windows.h>
#include <zlib.h>

#include "base/failure.h"
#include "base/launcher_state.h"
#include "base/unique_handle.h"
#include "base/wide_text.h"
#include "payload/container_format.h"
#include "payload/directories.h"
#include "payload/extract_entry.h"
#include "payload/file_checksum.h"
#include "payload/payload_stream.h"

static void composeTargetPath() {
    size_t length = copyText(targetPath, kPathCapacity, extractionDirectory);
    length = appendUnits(targetPath, kPathCapacity, length, L"\\", 1);
    appendUnits(targetPath, kPathCapacity, length, entryName, textLength(entryName));
}

// Truncates and rewrites in place (CREATE_ALWAYS); no temporary file, so an interrupted run leaves a
// partial file whose checksum differs and which the next run rewrites.
static UniqueFile openForWriting() {
    makeParentDirectories(targetPath);
    UniqueFile file(CreateFileW(targetPath, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) failOpenForWriting();
    return file;
}

void extractEntry() {
    composeTargetPath();
    if (programPath[0] == 0) copyText(programPath, kPathCapacity, targetPath);
    unsigned char field[kRecordSizeFieldBytes];
    readPayload(field, kRecordSizeFieldBytes);
    const uint64_t size = loadU64(field);
    readPayload(field, kRecordChecksumFieldBytes);
    const uint32_t stored = loadU32(field);

    // The checksums alone decide; the stored size is never compared with the file's length.
    UniqueFile file;
    if (fileChecksum(targetPath) != stored) file = openForWriting();

    // A skipped entry's data is still decoded: the stream can only be read in order.
    uLong crc = crc32(0L, Z_NULL, 0);
    for (uint64_t remaining = size; remaining > 0;) {
        const DWORD chunk = remaining < kWriteChunkSize ? static_cast<DWORD>(remaining) : DWORD(kWriteChunkSize);
        readPayload(writeChunk, chunk);
        DWORD written = 0;
        if (file) {
            crc = crc32(crc, writeChunk, chunk);
            if (!WriteFile(file.get(), writeChunk, chunk, &written, nullptr)) {
                reportSystemFailure(kMessageUnpackFile, GetLastError());
            }
        }
        remaining -= chunk;
    }
    // The frame carries no checksum of its own: damage the decoder can't see would become a wrong file
    // reported as success. What is written must match the checksum stored for it (0 stores none).
    if (file && size > 0 && stored != 0 && storedChecksum(static_cast<uint32_t>(crc)) != stored) {
        file.reset();
        reportFailure(kMessageDecodeData);
    }
}
