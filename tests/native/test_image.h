#pragma once
// A small PE32+ image shaped like the launcher image as the linker leaves it: three sections (.text,
// .rdata holding the settings area, .reloc last), SizeOfHeaders 0x400 with room for more section
// headers, FileAlignment 0x200, SectionAlignment 0x1000, a correct checksum and no time stamp. Made
// byte by byte here, so that the tests need no cross compiler and can damage any field.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_image {
constexpr size_t kPeOffset = 0x80;
constexpr size_t kOptionalOffset = kPeOffset + 24;
constexpr size_t kSectionTable = kOptionalOffset + 240;
constexpr size_t kSectionCount = 3;
constexpr size_t kRdataOffset = 0x600;
constexpr size_t kSettingsOffset = kRdataOffset + 0x40;  // the marker's place in the file
constexpr size_t kFileSize = 0x5A00;
}  // namespace test_image

std::vector<unsigned char> makeTestImage();

uint32_t readU32(const std::vector<unsigned char>& bytes, size_t at);
uint16_t readU16(const std::vector<unsigned char>& bytes, size_t at);
void writeU32(std::vector<unsigned char>& bytes, size_t at, uint32_t value);
void writeU16(std::vector<unsigned char>& bytes, size_t at, uint16_t value);

// The image checksum as the loader defines it, computed here on its own for the tests.
uint32_t referenceChecksum(std::vector<unsigned char> bytes);
