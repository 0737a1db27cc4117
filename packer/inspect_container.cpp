#include "packer/inspect_container.h"

#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_WINDOWLOG_MIN, ZSTD_getFrameHeader
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/capacities.h"
#include "packer/messages.h"
#include "payload/container_format.h"
#include "payload/payload_stream.h"

// A blob's frame ends at the first frame end; then come up to seven zero bytes and the closing count,
// which must name the bytes before it. That check tells a real blob from stray bytes that happen to
// match the signature and the frame's magic number.
bool blobAt(const std::vector<unsigned char>& bytes, uint64_t offset, uint64_t& length) {
    const unsigned char* start = bytes.data() + offset;
    // `offset` must not lie past the end of `bytes`, or this subtraction wraps.
    const uint64_t available = bytes.size() - offset;
    if (!hasPayloadSignature(start, available) || available < kPayloadSignatureSize + 4) return false;
    if (loadU32(start + kPayloadSignatureSize) != kZstdFrameMagic) return false;
    const size_t frame =
        ZSTD_findFrameCompressedSize(start + kPayloadSignatureSize, available - kPayloadSignatureSize);
    if (ZSTD_isError(frame)) return false;
    const uint64_t frameEnd = kPayloadSignatureSize + frame;
    // Positions here count from the blob's start, as the stored count does. If the frame ends at
    // 61 and three zero bytes follow, the count stands at 64 and must itself read 64.
    const uint64_t countAt = frameEnd + trailerPadding(frameEnd);
    if (countAt + kClosingCountSize > available) return false;
    for (uint64_t i = frameEnd; i < countAt; ++i) {
        if (start[i] != 0) return false;
    }
    if (loadU64(start + countAt) != countAt) return false;
    length = countAt + kClosingCountSize;
    return true;
}

namespace {

std::string describeFailure(PayloadStatus status, const PayloadStream& stream) {
    switch (status) {
        case PayloadStatus::kDamaged:
            return say(Message::kFrameDoesNotDecode, {ZSTD_getErrorName(stream.decoderResult)});
        case PayloadStatus::kCutShort:
            return say(Message::kFrameCutShort);
        case PayloadStatus::kFrameEnded:
            return say(Message::kStreamEndsEarly);
        case PayloadStatus::kNameTooLong:
            return say(Message::kEntryNameTooLong, {std::to_string(kMaxNameUnits)});
        case PayloadStatus::kRead:
        case PayloadStatus::kEnd:
            break;
    }
    return say(Message::kStreamUnreadable);
}

struct EntryData {
    uLong crc;
    std::vector<unsigned char>* head;  // the first entry's start, for the others none
};

void takeData(void* context, const unsigned char* bytes, size_t count) {
    EntryData& data = *static_cast<EntryData*>(context);
    data.crc = crc32_z(data.crc, bytes, count);
    if (data.head == nullptr || data.head->size() >= kFirstHeadSize) return;
    const size_t taken = std::min(count, kFirstHeadSize - data.head->size());
    data.head->insert(data.head->end(), bytes, bytes + taken);
}
}  // namespace

bool locateBlob(const std::vector<unsigned char>& bytes, uint64_t& offset, uint64_t& length) {
    const unsigned char pattern[] = {'X', 'Q', 'Z', 0x28, 0xB5, 0x2F, 0xFD};
    for (uint64_t at = 0; at + sizeof pattern <= bytes.size(); ++at) {
        // Jumps to the next match, or to bytes.size() when there is none, which the test below
        // turns into the end of the search. After a match that blobAt refuses, the loop's ++at
        // resumes one byte further on.
        at = static_cast<uint64_t>(std::search(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(),
                                               pattern, pattern + sizeof pattern) -
                                   bytes.begin());
        if (at + sizeof pattern > bytes.size()) break;
        if (blobAt(bytes, at, length)) {
            offset = at;
            return true;
        }
    }
    return false;
}

bool readContainer(const std::vector<unsigned char>& bytes, uint64_t offset, uint64_t length,
                   ContainerListing& listing, std::string& error) {
    listing = ContainerListing{};
    listing.blobOffset = offset;
    listing.blobLength = length;
    const unsigned char* frame = bytes.data() + offset + kPayloadSignatureSize;
    ZSTD_frameHeader header{};
    if (ZSTD_getFrameHeader(&header, frame, static_cast<size_t>(length - kPayloadSignatureSize)) != 0) {
        return error = say(Message::kFrameHeaderDamaged), false;
    }
    for (uint64_t window = header.windowSize; window > 1; window >>= 1) ++listing.windowLog;

    OwnedPayloadStream reader;
    if (!openPayloadStream(reader.stream)) return error = say(Message::kNoDecoderMemory), false;
    reader.stream.input = {frame, static_cast<size_t>(length - kPayloadSignatureSize), 0};
    reader.stream.endsWithFrame = true;
    wchar_t name[kNameCapacity];
    std::vector<unsigned char> chunk(1 << 16);
    for (;;) {
        RecordHeader header;
        PayloadStatus status = readRecordHeader(reader.stream, name, header);
        if (status == PayloadStatus::kEnd) break;
        if (status != PayloadStatus::kRead) return error = describeFailure(status, reader.stream), false;
        EntryData data{crc32(0L, Z_NULL, 0), listing.entries.empty() ? &listing.firstHead : nullptr};
        status = readRecordData(reader.stream, header.size, chunk.data(), chunk.size(), takeData, &data);
        ListedEntry entry;
        for (size_t i = 0; i < header.nameUnits; ++i) entry.name.push_back(static_cast<char16_t>(name[i]));
        entry.size = header.size;
        entry.storedChecksum = header.checksum;
        entry.dataChecksum = storedChecksum(static_cast<uint32_t>(data.crc));
        entry.complete = status == PayloadStatus::kRead;
        listing.entries.push_back(std::move(entry));
        if (status != PayloadStatus::kRead) return error = describeFailure(status, reader.stream), false;
    }
    return true;
}
