#include "packer/inspect_container.h"

#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_WINDOWLOG_MIN, ZSTD_getFrameHeader
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "payload/container_format.h"

namespace {
// A blob's frame ends at the first frame end; then come up to seven zero bytes and the closing count,
// which must name the bytes before it. That check tells a real blob from stray bytes that happen to
// match the signature and the frame's magic number.
bool blobAt(const std::vector<unsigned char>& bytes, uint64_t offset, uint64_t& length) {
    const unsigned char* start = bytes.data() + offset;
    const uint64_t available = bytes.size() - offset;
    if (!hasPayloadSignature(start, available) || available < kPayloadSignatureSize + 4) return false;
    if (loadU32(start + kPayloadSignatureSize) != kZstdFrameMagic) return false;
    const size_t frame =
        ZSTD_findFrameCompressedSize(start + kPayloadSignatureSize, available - kPayloadSignatureSize);
    if (ZSTD_isError(frame)) return false;
    const uint64_t frameEnd = kPayloadSignatureSize + frame;
    const uint64_t countAt = frameEnd + trailerPadding(frameEnd);
    if (countAt + kClosingCountSize > available) return false;
    for (uint64_t i = frameEnd; i < countAt; ++i) {
        if (start[i] != 0) return false;
    }
    if (loadU64(start + countAt) != countAt) return false;
    length = countAt + kClosingCountSize;
    return true;
}

struct Decoder {
    ZSTD_DCtx* context = nullptr;
    ZSTD_inBuffer input{};
    std::vector<unsigned char> output = std::vector<unsigned char>(ZSTD_DStreamOutSize());
    size_t fill = 0;
    size_t cursor = 0;
    bool filledLast = false;
    bool frameDone = false;
    std::string error;
};

bool decodeBytes(Decoder& decoder, unsigned char* destination, size_t count) {
    while (count > 0) {
        if (decoder.cursor < decoder.fill) {
            const size_t taken = std::min(count, decoder.fill - decoder.cursor);
            memcpy(destination, decoder.output.data() + decoder.cursor, taken);
            destination += taken;
            decoder.cursor += taken;
            count -= taken;
            continue;
        }
        if (decoder.frameDone) {
            decoder.error = "the record stream ends before its terminator";
            return false;
        }
        if (decoder.input.pos == decoder.input.size && !decoder.filledLast) {
            decoder.error = "the frame is cut short";
            return false;
        }
        ZSTD_outBuffer out = {decoder.output.data(), decoder.output.size(), 0};
        const size_t result = ZSTD_decompressStream(decoder.context, &out, &decoder.input);
        if (ZSTD_isError(result)) {
            decoder.error = std::string("the frame does not decode (") + ZSTD_getErrorName(result) + ")";
            return false;
        }
        decoder.fill = out.pos;
        decoder.cursor = 0;
        decoder.filledLast = out.pos == out.size;
        decoder.frameDone = result == 0;
    }
    return true;
}
}  // namespace

bool locateBlob(const std::vector<unsigned char>& bytes, uint64_t& offset, uint64_t& length) {
    const unsigned char pattern[] = {'X', 'Q', 'Z', 0x28, 0xB5, 0x2F, 0xFD};
    for (uint64_t at = 0; at + sizeof pattern <= bytes.size(); ++at) {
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
        return error = "the frame header is damaged", false;
    }
    for (uint64_t window = header.windowSize; window > 1; window >>= 1) ++listing.windowLog;

    Decoder decoder;
    decoder.context = ZSTD_createDCtx();
    decoder.input = {frame, static_cast<size_t>(length - kPayloadSignatureSize), 0};
    std::vector<unsigned char> chunk(1 << 16);
    bool ok = true;
    for (;;) {
        ListedEntry entry;
        unsigned char unit[2];
        for (;;) {
            if (!(ok = decodeBytes(decoder, unit, 2))) break;
            const char16_t value = static_cast<char16_t>(unit[0] | unit[1] << 8);
            if (value == 0) break;
            entry.name.push_back(value);
            if (entry.name.size() > kMaxNameUnits) {
                decoder.error = "an entry name is longer than " + std::to_string(kMaxNameUnits) + " units";
                ok = false;
                break;
            }
        }
        if (!ok || entry.name.empty()) break;
        unsigned char fields[kRecordSizeFieldBytes + kRecordChecksumFieldBytes];
        if (!(ok = decodeBytes(decoder, fields, sizeof fields))) break;
        entry.size = loadU64(fields);
        entry.storedChecksum = loadU32(fields + kRecordSizeFieldBytes);
        uLong crc = crc32(0L, Z_NULL, 0);
        for (uint64_t left = entry.size; left > 0 && ok;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
            ok = decodeBytes(decoder, chunk.data(), n);
            crc = crc32_z(crc, chunk.data(), n);
            left -= n;
        }
        if (!ok) break;
        entry.dataChecksum = storedChecksum(static_cast<uint32_t>(crc));
        listing.entries.push_back(std::move(entry));
    }
    ZSTD_freeDCtx(decoder.context);
    if (!ok) return error = decoder.error, false;
    return true;
}
