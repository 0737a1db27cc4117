// tarvos-finish-image IMAGE: points data directory 10 of the linked launcher image at its load
// configuration (base/load_configuration.h), which GNU ld 2.40 leaves out although the image defines
// _load_config_used, and writes the image checksum again. The image is stripped, so the structure is
// found by its bytes: exactly once, 8-aligned, in a read-only data section. A linker that fills the
// directory itself must have pointed it there. Run by the Windows build right after linking; the same
// input gives the same output.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/load_configuration.h"
#include "packer/pe_image.h"

namespace {
using Bytes = std::vector<unsigned char>;
constexpr uint32_t kSectionMemoryWrite = 0x80000000;

bool fail(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "tarvos-finish-image: %s: %s\n", path.c_str(), why.c_str());
    return false;
}

Bytes expectedBytes() {
    Bytes bytes(kLoadConfigurationSize, 0);
    storeU32(bytes.data(), kLauncherLoadConfiguration.size);
    storeU16(bytes.data() + kDependentLoadFlagsOffset, kLauncherLoadConfiguration.dependentLoadFlags);
    return bytes;
}

// The RVA of the one copy of the structure, 0 when there is none or more than one.
uint32_t findLoadConfiguration(const Bytes& image, const PeLayout& layout, int& copies) {
    const Bytes expected = expectedBytes();
    uint32_t rva = 0;
    copies = 0;
    for (const PeSection& section : layout.sections) {
        const bool readOnlyData = (section.characteristics & kSectionInitializedData) != 0 &&
                                  (section.characteristics & kSectionMemoryWrite) == 0;
        if (!readOnlyData) continue;
        const size_t end = std::min<size_t>(section.rawSize, section.virtualSize);
        for (size_t at = 0; at + kLoadConfigurationSize <= end; at += 8) {
            if (memcmp(image.data() + section.rawOffset + at, expected.data(), kLoadConfigurationSize) == 0) {
                rva = section.virtualAddress + static_cast<uint32_t>(at);
                ++copies;
            }
        }
    }
    return copies == 1 ? rva : 0;
}

bool finish(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && !in) return fail(path, "can't be read");
    PeLayout layout;
    bool truncated = false;
    std::string why;
    if (!readPeLayout(image, layout, truncated, why)) return fail(path, why);
    if (layout.dataDirectoryCount <= kLoadConfigurationDirectoryIndex)
        return fail(path, "no data directory 10");
    int copies = 0;
    const uint32_t rva = findLoadConfiguration(image, layout, copies);
    if (rva == 0) {
        return fail(path, "the load configuration is in no read-only section " +
                              std::string(copies == 0 ? "" : "more than ") + "once");
    }
    unsigned char* entry =
        image.data() + layout.optionalOffset + kOptDataDirectories + 8 * kLoadConfigurationDirectoryIndex;
    if (loadU32(entry) != 0 && (loadU32(entry) != rva || loadU32(entry + 4) != kLoadConfigurationSize)) {
        return fail(path, "the linker pointed data directory 10 elsewhere");
    }
    setDataDirectory(image, layout, kLoadConfigurationDirectoryIndex, rva, kLoadConfigurationSize);
    unsigned char* checksumField = image.data() + layout.optionalOffset + kOptCheckSum;
    storeU32(checksumField, 0);
    PeChecksum checksum;
    addChecksumBytes(checksum, image.data(), image.size());
    storeU32(checksumField, finishChecksum(checksum, image.size()));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) return fail(path, "can't be written");
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarvos-finish-image IMAGE\n");
        return 2;
    }
    return finish(argv[1]) ? 0 : 1;
}
