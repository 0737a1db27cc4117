#pragma once
// Little-endian fields in byte buffers: the container format, the PE headers, icon files and the
// resources the command writes all store their numbers this way. Byte by byte, so that no field
// needs to be aligned and the host's own byte order never matters.

#include <cstdint>
#include <vector>

inline uint16_t loadU16(const unsigned char* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

inline uint32_t loadU32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

inline uint64_t loadU64(const unsigned char* bytes) {
    return uint64_t(loadU32(bytes)) | uint64_t(loadU32(bytes + 4)) << 32;
}

inline void storeU16(unsigned char* bytes, uint16_t value) {
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
}

inline void storeU32(unsigned char* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline void storeU64(unsigned char* bytes, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Appending forms, for writers that grow a buffer field by field.
inline void appendU16(std::vector<unsigned char>& out, uint16_t value) {
    out.push_back(0), out.push_back(0);
    storeU16(out.data() + out.size() - 2, value);
}

inline void appendU32(std::vector<unsigned char>& out, uint32_t value) {
    out.insert(out.end(), 4, 0);
    storeU32(out.data() + out.size() - 4, value);
}
