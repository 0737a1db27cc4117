#pragma once
// The container embedded in a launcher, shared by the launcher's reader and the packer's writer.
//
// Blob, at a fixed place in the launcher's read-only data:
//
//   offset 0        3 bytes   signature, the ASCII bytes "XQZ"
//   offset 3        n bytes   one zstd frame: no dictionary, no content size, no content checksum,
//                             a window of at most 2^27 bytes
//   offset 3+n      p bytes   zero bytes, p < 8, so that the closing count is a multiple of 8
//   offset 3+n+p    8 bytes   u64 little-endian: the number of bytes before this field (3+n+p)
//
// The launcher reads only the signature and the frame. The frame decodes to a record stream:
//
//   +-------------------------------+--------------+------------------+--------------+
//   | name: UTF-16LE units, U+0000  | size: u64 LE | checksum: u32 LE | data: size B |
//   +-------------------------------+--------------+------------------+--------------+
//
// Records follow each other without gaps. A name of zero units (a lone U+0000) ends the stream; nothing
// follows it. The first record is the program that the launcher starts. Names are paths relative to the
// extraction directory with "\" between components, at most kMaxNameUnits units (base/capacities.h).
// The checksum is the CRC-32 (zlib's crc32()) of the data, except that a CRC-32 of 0 is stored as 1;
// 0 means "no readable file" to the launcher.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/byte_order.h"
#include "base/capacities.h"

constexpr unsigned char kPayloadSignature[3] = {'X', 'Q', 'Z'};
constexpr size_t kPayloadSignatureSize = 3;
constexpr size_t kClosingCountSize = 8;
constexpr size_t kTrailerAlignment = 8;
constexpr size_t kRecordSizeFieldBytes = 8;
constexpr size_t kRecordChecksumFieldBytes = 4;
constexpr int kMaxWindowLog = 27;  // the largest window the decoder accepts with its default limits
constexpr uint32_t kZstdFrameMagic = 0xFD2FB528;

inline bool hasPayloadSignature(const unsigned char* bytes, uint64_t length) {
    return length >= kPayloadSignatureSize && memcmp(bytes, kPayloadSignature, kPayloadSignatureSize) == 0;
}

// The stored form of a CRC-32: 0 is reserved for "no readable file".
inline uint32_t storedChecksum(uint32_t crc) {
    return crc == 0 ? 1 : crc;
}

// Zero bytes between the frame and the closing count for a blob whose frame ends at `frameEnd`.
inline size_t trailerPadding(uint64_t frameEnd) {
    return static_cast<size_t>((kTrailerAlignment - frameEnd % kTrailerAlignment) % kTrailerAlignment);
}
