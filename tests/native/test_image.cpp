/*
 * Makes a small PE32+ image in a zero-filled vector and provides the little-endian accessors for
 * reading and changing its fields. makeTestImage fills in headers, section table, section contents
 * and settings area at fixed offsets, so a field it doesn't write stays zero. The checksum comes
 * last because it covers all the other bytes. The accessors don't check bounds: the whole field
 * must lie within the vector.
 */
#include "tests/native/test_image.h"

#include <cstring>

#include "base/settings_area.h"

using namespace test_image;

uint32_t readU32(const std::vector<unsigned char>& b, size_t at) {
    // The top byte is widened first: shifted by 24 as a plain int, a value of 0x80 or more
    // wouldn't fit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t readU16(const std::vector<unsigned char>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

void writeU32(std::vector<unsigned char>& b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

void writeU16(std::vector<unsigned char>& b, size_t at, uint16_t value) {
    b[at] = static_cast<unsigned char>(value);
    b[at + 1] = static_cast<unsigned char>(value >> 8);
}

// Works on its own copy, so zeroing the field and padding to an even length leave the caller's
// image alone.
uint32_t referenceChecksum(std::vector<unsigned char> bytes) {
    // Signature and file header take 24 bytes, and the field is 64 into the optional header: 0x80
    // + 24 + 64 = 0xD8 for the test image.
    const size_t field = readU32(bytes, 0x3C) + 24 + 64;
    writeU32(bytes, field, 0);
    const size_t size = bytes.size();
    if (size % 2 != 0) bytes.push_back(0);
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        sum += readU16(bytes, i);
        // Folding after each word keeps the sum within 16 bits: 0xFFFF + 2 = 0x10001 becomes 1 + 1
        // = 2.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return sum + static_cast<uint32_t>(size);
}

namespace {
// A name may have at most 8 characters, the width of its header field.
struct Section {
    const char* name;
    uint32_t virtualSize, virtualAddress, rawSize, rawOffset, characteristics;
};

// Raw data lies without gaps: 0x400 + 0x200 = 0x600, + 0x5200 = 0x5800, + 0x200 = 0x5A00, the file
// size.
const Section kSections[kSectionCount] = {
    {".text", 0x10, 0x1000, 0x200, 0x400, 0x60000020},
    {".rdata", 0x5100, 0x2000, 0x5200, kRdataOffset, 0x40000040},
    {".reloc", 0x10, 0x8000, 0x200, 0x5800, 0x42000040},
};
}  // namespace

std::vector<unsigned char> makeTestImage() {
    std::vector<unsigned char> image(kFileSize, 0);
    image[0] = 'M', image[1] = 'Z';
    writeU32(image, 0x3C, kPeOffset);
    memcpy(&image[kPeOffset], "PE\0\0", 4);
    writeU16(image, kPeOffset + 4, 0x8664);
    writeU16(image, kPeOffset + 6, kSectionCount);
    // 112 bytes of fixed fields and 16 directory entries of 8 bytes.
    writeU16(image, kPeOffset + 20, 240);   // SizeOfOptionalHeader
    writeU16(image, kPeOffset + 22, 0x22);  // executable, large-address aware
    const size_t opt = kOptionalOffset;
    writeU16(image, opt, 0x20B);
    writeU32(image, opt + 4, 0x200);        // SizeOfCode
    writeU32(image, opt + 8, 0x5400);       // SizeOfInitializedData
    writeU32(image, opt + 16, 0x1000);      // AddressOfEntryPoint
    writeU32(image, opt + 24, 0x40000000);  // ImageBase, low half
    writeU32(image, opt + 28, 0x1);         // and high half: 0x140000000
    writeU32(image, opt + 32, 0x1000);
    writeU32(image, opt + 36, 0x200);
    writeU16(image, opt + 40, 6);                // OS version 6.0
    writeU16(image, opt + 48, 6);                // subsystem version 6.0
    // The end of .reloc, 0x8010, rounded up to the section alignment.
    writeU32(image, opt + 56, 0x9000);           // SizeOfImage
    writeU32(image, opt + 60, 0x400);            // SizeOfHeaders
    writeU16(image, opt + 68, 2);                // GUI
    writeU32(image, opt + 72, 9863168);          // stack reserve
    writeU32(image, opt + 80, 4096);             // stack commit
    writeU32(image, opt + 108, 16);              // NumberOfRvaAndSizes
    writeU32(image, opt + 112 + 8 * 5, 0x8000);  // base relocations
    writeU32(image, opt + 112 + 8 * 5 + 4, 0x10);
    for (size_t i = 0; i < kSectionCount; ++i) {
        const Section& s = kSections[i];
        const size_t at = kSectionTable + 40 * i;
        memcpy(&image[at], s.name, strlen(s.name));
        writeU32(image, at + 8, s.virtualSize);
        writeU32(image, at + 12, s.virtualAddress);
        writeU32(image, at + 16, s.rawSize);
        writeU32(image, at + 20, s.rawOffset);
        writeU32(image, at + 36, s.characteristics);
        // A recognisable pattern, only as far as the virtual size: the last 0x100 raw bytes of
        // .rdata stay zero as padding.
        for (uint32_t j = 0; j < s.virtualSize && j < s.rawSize; ++j)
            image[s.rawOffset + j] = static_cast<unsigned char>(0x90 + i + j);
    }
    // The settings area: the marker, then zeros up to its end.
    memcpy(&image[kSettingsOffset], kSettingsMarker, kSettingsMarkerSize);
    // Needed because the loop above has already filled this part of .rdata with its pattern.
    memset(&image[kSettingsOffset + kSettingsMarkerSize], 0, kSettingsAreaSize - kSettingsMarkerSize);
    writeU32(image, opt + 64, referenceChecksum(image));
    return image;
}
