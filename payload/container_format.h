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
// extraction directory with "\" between components, at most kMaxNameUnits units.
// The checksum is the CRC-32 (zlib's crc32()) of the data, except that a CRC-32 of 0 is stored as 1;
// 0 means "no readable file" to the launcher.

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr unsigned char kPayloadSignature[3] = {'X', 'Q', 'Z'};
constexpr size_t kPayloadSignatureSize = 3;
constexpr size_t kClosingCountSize = 8;
constexpr size_t kTrailerAlignment = 8;
constexpr size_t kMaxNameUnits = 1023;
constexpr size_t kRecordSizeFieldBytes = 8;
constexpr size_t kRecordChecksumFieldBytes = 4;
constexpr int kMaxWindowLog = 27;  // the largest window the decoder accepts with its default limits
constexpr uint32_t kZstdFrameMagic = 0xFD2FB528;

inline uint64_t loadU64(const unsigned char* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

inline uint32_t loadU32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

inline uint16_t loadU16(const unsigned char* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

inline void storeU16(unsigned char* bytes, uint16_t value) {
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
}

inline void storeU64(unsigned char* bytes, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline void storeU32(unsigned char* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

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
