/*
 * Reads a container the way a launcher does and notes each record's header in a table, which is
 * kept just when the whole reading succeeds. buildEntryTable lays out the table's head and checks
 * the frame; readAsLauncher then appends the records and fills in their count last.
 */
#include "packer/entry_table_builder.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader
#include <zstd.h>

#include "base/byte_order.h"
#include "base/capacities.h"
#include "packer/inspect_container.h"
#include "payload/container_format.h"
#include "payload/entry_table.h"
#include "payload/payload_stream.h"

namespace {
void appendRecord(std::vector<unsigned char>& table, const wchar_t* name, const RecordHeader& header) {
    appendU16(table, static_cast<uint16_t>(header.nameUnits));
    for (size_t i = 0; i < header.nameUnits; ++i) appendU16(table, static_cast<uint16_t>(name[i]));
    const size_t at = table.size();
    // The size takes bytes 0 to 7 of the new space and the checksum 8 to 11. The position is kept
    // as an index because resize may move the storage.
    table.resize(at + kTableFieldBytes);
    storeU64(table.data() + at, header.size);
    storeU32(table.data() + at + 8, header.checksum);
}

// The records as the launcher reads them: each header, then its data in the launcher's chunks, until
// the terminator.
bool readAsLauncher(PayloadStream& stream, std::vector<unsigned char>& table) {
    std::vector<unsigned char> chunk(kWriteChunkSize);
    wchar_t name[kNameCapacity];
    uint32_t count = 0;
    for (;;) {
        RecordHeader header;
        PayloadStatus status = readRecordHeader(stream, name, header);
        if (status == PayloadStatus::kEnd) break;
        if (status == PayloadStatus::kRead)
            status = readRecordData(stream, header.size, chunk.data(), chunk.size(), nullptr, nullptr);
        // Catches a failed header as well as failed data. The count is tested before it is raised,
        // as one more would wrap the 32-bit field to 0.
        if (status != PayloadStatus::kRead || count == UINT32_MAX) return false;
        appendRecord(table, name, header);
        ++count;
    }
    // Written over the head that buildEntryTable reserved, so the table must already have it on
    // entry.
    storeU32(table.data(), count);
    return true;
}
}  // namespace

bool buildEntryTable(const unsigned char* blob, uint64_t length, std::vector<unsigned char>& table) {
    table.assign(kTableHeadBytes, 0);
    bool built = false;
    if (hasPayloadSignature(blob, length)) {
        const unsigned char* frame = blob + kPayloadSignatureSize;
        const size_t frameBytes = static_cast<size_t>(length - kPayloadSignatureSize);
        const size_t firstFrame = ZSTD_findFrameCompressedSize(frame, frameBytes);
        ZSTD_frameHeader header{};
        OwnedPayloadStream reader;
        // The launcher's reader: the input is the blob behind its signature, to the blob's end.
        reader.stream.input = {frame, frameBytes, 0};
        // The order matters: the length is tested before the magic is loaded, and getFrameHeader
        // fills `header` before its content size is read. The position is compared last, once the
        // reading has moved it.
        built = frameBytes >= 4 && loadU32(frame) == kZstdFrameMagic && !ZSTD_isError(firstFrame) &&
                ZSTD_getFrameHeader(&header, frame, frameBytes) == 0 &&
                header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN && openPayloadStream(reader.stream) &&
                readAsLauncher(reader.stream, table) && reader.stream.input.pos <= firstFrame;
    }
    // A reading that failed half-way has left a head and some records behind.
    if (!built) table.clear();
    return built;
}
