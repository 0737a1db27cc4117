#pragma once
// Reading and extending a 64-bit Windows image (PE32+) held in memory: the headers a completed
// launcher changes, the section table, new sections at the end, and the image checksum. Only what
// completing a launcher image needs; every other byte of the image is left as it is.
//
//   0        DOS header ("MZ"; at 0x3C the offset of the PE signature)
//   pe       "PE\0\0", then the file header (20 bytes: machine, section count, ...)
//   pe+24    the optional header (PE32+: magic 0x20B), ending with the data directories
//   ...      the section table, 40 bytes a section, then zeros up to SizeOfHeaders
//   raw      each section's data at its PointerToRawData, a multiple of FileAlignment

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t kPeMachineAmd64 = 0x8664;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint16_t kSubsystemWindowsGui = 2;
constexpr uint16_t kSubsystemWindowsConsole = 3;
constexpr uint32_t kSectionInitializedData = 0x00000040;
constexpr uint32_t kSectionMemoryRead = 0x40000000;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kResourceDirectoryIndex = 2;
constexpr size_t kSecurityDirectoryIndex = 4;

// Offsets into the PE32+ optional header.
constexpr size_t kOptSizeOfInitializedData = 8;
constexpr size_t kOptSectionAlignment = 32;
constexpr size_t kOptFileAlignment = 36;
constexpr size_t kOptSizeOfImage = 56;
constexpr size_t kOptSizeOfHeaders = 60;
constexpr size_t kOptCheckSum = 64;
constexpr size_t kOptSubsystem = 68;
constexpr size_t kOptNumberOfRvaAndSizes = 108;
constexpr size_t kOptDataDirectories = 112;

struct PeSection {
    std::string name;  // up to 8 characters
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
    uint32_t characteristics = 0;
};

struct PeLayout {
    size_t peOffset = 0;
    size_t optionalOffset = 0;
    size_t sectionTableOffset = 0;
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    uint32_t sizeOfHeaders = 0;
    uint32_t dataDirectoryCount = 0;
    std::vector<PeSection> sections;
    uint64_t rawEnd = 0;      // the end of the last section's data in the file
    uint32_t virtualEnd = 0;  // the first free RVA after every section, a multiple of SectionAlignment
};

// Reads the headers and section table of a PE32+ x64 image and checks that they are consistent with
// the file, which ends where its last section does. @return false with what is wrong in `error`; `truncated`
// tells a cut-short or damaged file from one that is no such image at all.
bool readPeLayout(const std::vector<unsigned char>& image, PeLayout& layout, bool& truncated,
                  std::string& error);

// The same from the start of a file of `fileSize` bytes, which must hold the whole headers; the
// sections' data must lie inside the file, and anything may follow them (a signature, for one).
bool readPeHeaders(const std::vector<unsigned char>& headers, uint64_t fileSize, PeLayout& layout,
                   bool& truncated, std::string& error);

// Room in the headers for `count` more section headers without moving any section's data.
bool hasRoomForSections(const std::vector<unsigned char>& image, const PeLayout& layout, size_t count);

// Appends a section header for `size` bytes of data at the next free file offset and RVA (the data
// itself is the caller's, padded to FileAlignment) and updates NumberOfSections, SizeOfImage and
// SizeOfInitializedData. @return the new section.
PeSection addSectionHeader(std::vector<unsigned char>& image, PeLayout& layout, const char* name,
                           uint32_t size, uint32_t characteristics);

// Sets a data directory entry of the optional header.
void setDataDirectory(std::vector<unsigned char>& image, const PeLayout& layout, size_t index, uint32_t rva,
                      uint32_t size);

// The image checksum, computed in pieces: feed the file's bytes in order (every piece but the last of
// an even length), then finish with the file's length. The checksum field itself must read as zero.
struct PeChecksum {
    uint64_t sum = 0;
};
void addChecksumBytes(PeChecksum& checksum, const unsigned char* bytes, size_t size);
uint32_t finishChecksum(const PeChecksum& checksum, uint64_t fileSize);

uint32_t alignUp(uint32_t value, uint32_t alignment);

// The bytes of a program's start that checkProgramImage reads: the DOS header points anywhere below.
constexpr size_t kProgramHeadSize = 4096;

// Whether the file that starts with `head` (its first kProgramHeadSize bytes or all of it, when
// shorter) is a program CreateProcessW starts: a PE image for x64 or x86, an executable and no DLL, for
// the GUI or the console subsystem. @return false with the reason in `why`.
bool checkProgramImage(const std::vector<unsigned char>& head, std::string& why);
