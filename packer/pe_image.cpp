#include "packer/pe_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/byte_order.h"
#include "packer/messages.h"

namespace {
// A power of two shares no bit with the number below it: 512 & 511 is 0, but 768 & 767 is 512.
// Zero would pass that test, so it is excluded by itself.
bool isPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// Sets `truncated` on every failure, either way; when reading succeeds, the caller's value stays
// untouched.
bool fail(bool& truncated, std::string& error, bool cutShort, Message why) {
    truncated = cutShort;
    error = say(why);
    return false;
}

// Needs 40 readable bytes at `header`. Bytes 24 to 35 are not kept.
PeSection readSection(const unsigned char* header) {
    PeSection section;
    // An 8-character name fills its field with no terminating zero, hence the bounded length.
    section.name.assign(reinterpret_cast<const char*>(header),
                        strnlen(reinterpret_cast<const char*>(header), 8));
    section.virtualSize = loadU32(header + 8);
    section.virtualAddress = loadU32(header + 12);
    section.rawSize = loadU32(header + 16);
    section.rawOffset = loadU32(header + 20);
    section.characteristics = loadU32(header + 36);
    return section;
}
}  // namespace

// `alignment` must not be 0, and value + alignment - 1 must fit in 32 bits. With 512, 1000 gives
// 1511 / 512 * 512 = 1024, and 1024 stays 1024.
uint32_t alignUp(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Bounds of the headers are checked against `headers`, those of section data against `fileSize`,
// so the start of a large file is enough. Each check makes the reads after it valid, so their
// order matters. On failure `layout` is only partly filled.
bool readPeHeaders(const std::vector<unsigned char>& headers, uint64_t fileSize, PeLayout& layout,
                   bool& truncated, std::string& error) {
    layout = PeLayout{};
    const size_t size = headers.size();
    const unsigned char* bytes = headers.data();
    if (size < 2 || bytes[0] != 'M' || bytes[1] != 'Z')
        return fail(truncated, error, false, Message::kNotAProgram);
    if (size < 0x40) return fail(truncated, error, true, Message::kEndsInDosHeader);
    layout.peOffset = loadU32(bytes + 0x3C);
    // The first comparison keeps the unsigned subtraction from wrapping. The 24 bytes are the
    // signature and the file header.
    if (layout.peOffset > size || size - layout.peOffset < 24) {
        return fail(truncated, error, true, Message::kEndsBeforePeHeader);
    }
    if (memcmp(bytes + layout.peOffset, "PE\0\0", 4) != 0)
        return fail(truncated, error, false, Message::kNoPeHeader);
    const unsigned char* fileHeader = bytes + layout.peOffset + 4;
    if (loadU16(fileHeader) != kPeMachineAmd64) return fail(truncated, error, false, Message::kNotX64);
    const size_t sectionCount = loadU16(fileHeader + 2);
    const size_t optionalSize = loadU16(fileHeader + 16);
    layout.optionalOffset = layout.peOffset + 24;
    // Requiring the header to reach the data directories covers all the fixed offsets read below.
    if (size - layout.optionalOffset < optionalSize || optionalSize < kOptDataDirectories) {
        return fail(truncated, error, true, Message::kEndsInOptionalHeader);
    }
    const unsigned char* optional = bytes + layout.optionalOffset;
    if (loadU16(optional) != kPe32PlusMagic) return fail(truncated, error, false, Message::kNotPe32Plus);
    layout.dataDirectoryCount = loadU32(optional + kOptNumberOfRvaAndSizes);
    // The security entry must exist, and all entries must fit in the optional header: 16 of them
    // need 112 + 128 = 240 bytes. The product is 64-bit because the count comes from the file and
    // could wrap.
    if (layout.dataDirectoryCount <= kSecurityDirectoryIndex ||
        kOptDataDirectories + 8 * uint64_t(layout.dataDirectoryCount) > optionalSize) {
        return fail(truncated, error, true, Message::kDataDirectoriesDamaged);
    }
    layout.sectionAlignment = loadU32(optional + kOptSectionAlignment);
    layout.fileAlignment = loadU32(optional + kOptFileAlignment);
    layout.sizeOfHeaders = loadU32(optional + kOptSizeOfHeaders);
    // Neither alignment can be 0 after this, which the divisions and remainders below rely on.
    if (!isPowerOfTwo(layout.fileAlignment) || layout.fileAlignment < 512 || layout.fileAlignment > 0x10000 ||
        !isPowerOfTwo(layout.sectionAlignment) || layout.sectionAlignment < layout.fileAlignment) {
        return fail(truncated, error, true, Message::kAlignmentDamaged);
    }
    layout.sectionTableOffset = layout.optionalOffset + optionalSize;
    const uint64_t tableEnd = layout.sectionTableOffset + kSectionHeaderSize * uint64_t(sectionCount);
    // Together these keep the whole table within `headers`, so the loop can read each section
    // header without a further check.
    if (sectionCount == 0 || tableEnd > layout.sizeOfHeaders || layout.sizeOfHeaders > size ||
        layout.sizeOfHeaders > fileSize) {
        return fail(truncated, error, true, Message::kSectionTableDamaged);
    }
    // The first section may start only after the headers, rounded up: headers of 0x400 bytes with
    // an alignment of 0x1000 give 0x1000.
    uint64_t virtualEnd = alignUp(layout.sizeOfHeaders, layout.sectionAlignment);
    layout.rawEnd = layout.sizeOfHeaders;
    for (size_t i = 0; i < sectionCount; ++i) {
        const PeSection section = readSection(bytes + layout.sectionTableOffset + kSectionHeaderSize * i);
        // A section without data in the file takes no space there, so its file offset is ignored.
        if (section.rawSize != 0) {
            if (section.rawOffset < layout.sizeOfHeaders || section.rawOffset % layout.fileAlignment != 0 ||
                uint64_t(section.rawOffset) + section.rawSize > fileSize) {
                return fail(truncated, error, true, Message::kSectionOutsideFile);
            }
            // The maximum, because the table is ordered by address and the data in the file may be
            // in another order.
            layout.rawEnd = std::max<uint64_t>(layout.rawEnd, uint64_t(section.rawOffset) + section.rawSize);
        }
        // Sections must come in ascending address order; a gap between them passes, an overlap
        // doesn't.
        if (section.virtualAddress < virtualEnd || section.virtualAddress % layout.sectionAlignment != 0) {
            return fail(truncated, error, true, Message::kSectionsOverlap);
        }
        // The larger size counts. At address 0x1000, sizes 0x1234 and 0x1400 end at 0x2400, and
        // the next section may start at 0x3000. Done in 64 bits, since alignUp could wrap near 4
        // GiB.
        const uint64_t extent = std::max(section.virtualSize, section.rawSize);
        virtualEnd = (uint64_t(section.virtualAddress) + extent + layout.sectionAlignment - 1) /
                     layout.sectionAlignment * layout.sectionAlignment;
        layout.sections.push_back(section);
    }
    // Equality with a 32-bit field also proves that the cast below loses nothing.
    if (virtualEnd != loadU32(optional + kOptSizeOfImage)) {
        return fail(truncated, error, true, Message::kSizeOfImageWrong);
    }
    layout.virtualEnd = static_cast<uint32_t>(virtualEnd);
    return true;
}

bool readPeLayout(const std::vector<unsigned char>& image, PeLayout& layout, bool& truncated,
                  std::string& error) {
    if (!readPeHeaders(image, image.size(), layout, truncated, error)) return false;
    // readPeHeaders has ensured that the sections end within the file, so a difference means extra
    // bytes. New section data is placed at `rawEnd`, which must therefore be the image's end.
    if (layout.rawEnd != image.size()) return fail(truncated, error, true, Message::kTrailingBytes);
    return true;
}

bool hasRoomForSections(const std::vector<unsigned char>& image, const PeLayout& layout, size_t count) {
    const size_t tableEnd = layout.sectionTableOffset + kSectionHeaderSize * layout.sections.size();
    uint64_t firstData = layout.sizeOfHeaders;
    for (const PeSection& section : layout.sections) {
        if (section.rawSize != 0) firstData = std::min<uint64_t>(firstData, section.rawOffset);
    }
    // A table at 0x188 with 5 sections ends at 0x250; two more need space up to 0x2A0, which fits
    // below data at 0x400.
    const size_t needed = tableEnd + kSectionHeaderSize * count;
    if (needed > firstData) return false;
    // Bytes other than zero after the table may belong to something else, and a new header would
    // overwrite them.
    return std::all_of(image.begin() + static_cast<std::ptrdiff_t>(tableEnd),
                       image.begin() + static_cast<std::ptrdiff_t>(needed),
                       [](unsigned char b) { return b == 0; });
}

// Writes only headers and checks no room. The caller must append the sections' data in the order
// of these calls, or the offsets recorded here won't match.
PeSection addSectionHeader(std::vector<unsigned char>& image, PeLayout& layout, const char* name,
                           uint32_t size, uint32_t characteristics) {
    PeSection section;
    section.name = name;
    section.virtualSize = size;
    section.virtualAddress = layout.virtualEnd;
    section.rawSize = alignUp(size, layout.fileAlignment);
    section.rawOffset = static_cast<uint32_t>(layout.rawEnd);
    section.characteristics = characteristics;

    // The slot after the last header, so it must be found before the new section joins the list.
    unsigned char* header =
        image.data() + layout.sectionTableOffset + kSectionHeaderSize * layout.sections.size();
    memset(header, 0, kSectionHeaderSize);
    // A longer name is cut to 8 bytes in the image, while the returned section keeps it whole.
    memcpy(header, section.name.data(), std::min<size_t>(section.name.size(), 8));
    storeU32(header + 8, section.virtualSize);
    storeU32(header + 12, section.virtualAddress);
    storeU32(header + 16, section.rawSize);
    storeU32(header + 20, section.rawOffset);
    storeU32(header + 36, section.characteristics);
    layout.sections.push_back(section);
    // Moves both ends past this section so that the next call continues there: with a file
    // alignment of 512, 1000 bytes advance `rawEnd` by 1024.
    layout.rawEnd += section.rawSize;
    layout.virtualEnd = alignUp(section.virtualAddress + std::max(section.virtualSize, section.rawSize),
                                layout.sectionAlignment);

    unsigned char* fileHeader = image.data() + layout.peOffset + 4;
    storeU16(fileHeader + 2, static_cast<uint16_t>(layout.sections.size()));
    unsigned char* optional = image.data() + layout.optionalOffset;
    storeU32(optional + kOptSizeOfImage, layout.virtualEnd);
    storeU32(optional + kOptSizeOfInitializedData,
             loadU32(optional + kOptSizeOfInitializedData) + section.rawSize);
    return section;
}

void setDataDirectory(std::vector<unsigned char>& image, const PeLayout& layout, size_t index, uint32_t rva,
                      uint32_t size) {
    // An entry is 8 bytes, address then size, so index 2 lies 112 + 16 = 128 bytes into the
    // optional header. `index` must be below the layout's directory count.
    unsigned char* entry = image.data() + layout.optionalOffset + kOptDataDirectories + 8 * index;
    storeU32(entry, rva);
    storeU32(entry + 4, size);
}

// The checksum of the image loader: a 16-bit ones'-complement-style sum of the file's words with the
// carries folded back in, plus the file's length.
void addChecksumBytes(PeChecksum& checksum, const unsigned char* bytes, size_t size) {
    uint64_t sum = checksum.sum;
    size_t i = 0;
    for (; i + 1 < size; i += 2) {
        sum += loadU16(bytes + i);
        // Adds the carry back in: 0xFFFF + 2 = 0x10001 becomes 1 + 1 = 2.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    // An odd last byte counts as a word whose high byte is 0, which is why an odd piece in the
    // middle would shift the pairing of all that follows.
    if (i < size) {
        sum += bytes[i];
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    checksum.sum = sum;
}

uint32_t finishChecksum(const PeChecksum& checksum, uint64_t fileSize) {
    uint64_t sum = checksum.sum;
    sum = (sum & 0xFFFF) + (sum >> 16);
    // The length is added after folding, so the result can exceed 16 bits: 0x1234 for a file of
    // 0x10000 bytes gives 0x11234.
    return static_cast<uint32_t>(sum + fileSize);
}

bool checkProgramImage(const std::vector<unsigned char>& head, std::string& why) {
    constexpr uint16_t kMachineI386 = 0x14C;
    constexpr uint16_t kPe32Magic = 0x10B;
    constexpr uint16_t kFileExecutableImage = 0x0002;
    constexpr uint16_t kFileDll = 0x2000;
    const size_t size = head.size();
    const unsigned char* bytes = head.data();
    if (size == 0) return why = say(Message::kProgramEmpty), false;
    if (size < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return why = say(Message::kNotAProgram), false;
    const size_t pe = loadU32(bytes + 0x3C);
    // The signature, the file header and the optional header up to its subsystem.
    if (pe > size || size - pe < 24 + kOptSubsystem + 2 || memcmp(bytes + pe, "PE\0\0", 4) != 0) {
        return why = say(Message::kNoPeHeader), false;
    }
    const uint16_t machine = loadU16(bytes + pe + 4);
    const uint16_t magic = loadU16(bytes + pe + 24);
    if (!(machine == kPeMachineAmd64 && magic == kPe32PlusMagic) &&
        !(machine == kMachineI386 && magic == kPe32Magic)) {
        char code[8];
        snprintf(code, sizeof code, "0x%04x", machine);
        return why = say(Message::kProgramForOtherMachine, {code}), false;
    }
    const uint16_t characteristics = loadU16(bytes + pe + 22);
    if ((characteristics & kFileDll) != 0) return why = say(Message::kProgramIsDll), false;
    // Both header kinds keep the subsystem at the same offset.
    const uint16_t subsystem = loadU16(bytes + pe + 24 + kOptSubsystem);
    if ((characteristics & kFileExecutableImage) == 0 ||
        (subsystem != kSubsystemWindowsGui && subsystem != kSubsystemWindowsConsole)) {
        return why = say(Message::kProgramNotStartable, {std::to_string(subsystem)}), false;
    }
    return true;
}
