// tarvos-check-completion IMAGE LAUNCHER: checks a launcher against the launcher image it was made
// from. Every byte of the image is the launcher's too, apart from the header fields completing
// changes, the two new section headers and the settings area's fields; after the image come the
// resource section and the container's section, which is the last thing in the file; the headers
// describe exactly that, and the checksum is right. Prints one line per problem; exit 1 if any.
// Reads the headers on its own, not through the packer's code, so that it checks that code.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/settings_area.h"

namespace {
using Bytes = std::vector<unsigned char>;
// Checks go on after a mismatch, so that one run lists every problem found; main turns the count
// into the exit code.
int failures = 0;

void fail(const std::string& what) {
    printf("FAIL: %s\n", what.c_str());
    ++failures;
}

// Takes 64-bit values, so that sums of 32-bit header fields can be compared without wrapping.
void expectEqual(const std::string& what, uint64_t wanted, uint64_t got) {
    if (wanted != got) fail(what + ": wanted " + std::to_string(wanted) + ", got " + std::to_string(got));
}

uint32_t u32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t u16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint64_t u64(const Bytes& b, size_t at) {
    return u32(b, at) | uint64_t(u32(b, at + 4)) << 32;
}

// A file that can't be opened gives an empty vector, which main's size check then turns into a
// failure.
Bytes readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `alignment` must not be 0, but needn't be a power of two. 0x8010 aligned to 0x1000 gives 0x9000.
uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Half open: `end` is the first offset no longer in the range.
struct Range {
    size_t begin, end;
    const char* name;
};

// The image checksum: 16-bit words summed with the carries folded in, plus the file's length.
uint32_t imageChecksum(Bytes bytes, size_t field) {
    memset(&bytes[field], 0, 4);
    if (bytes.size() % 2 != 0) bytes.push_back(0);
    uint64_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        sum += u16(bytes, i);
        // Folds the carry back in: 0x10001 becomes 2.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint32_t>(sum + bytes.size());
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: tarvos-check-completion IMAGE LAUNCHER\n");
        return 2;
    }
    const Bytes image = readAll(argv[1]), launcher = readAll(argv[2]);
    if (image.size() < 0x400 || launcher.size() <= image.size())
        return fail("the launcher is no larger than the image"), 1;
    const size_t pe = u32(image, 0x3C), opt = pe + 24, sections = opt + u16(image, pe + 20);
    const size_t count = u16(image, pe + 6);
    const uint32_t fileAlignment = u32(image, opt + 36), sectionAlignment = u32(image, opt + 32);
    const char marker[] = "TARVOS-ONEFILE settings area v3";
    const auto area = std::search(image.begin(), image.end(), marker, marker + sizeof marker);
    if (area == image.end()) return fail("the image has no settings area"), 1;
    const size_t settings = static_cast<size_t>(area - image.begin());

    const Range changed[] = {
        {pe + 6, pe + 8, "NumberOfSections"},
        {opt + 8, opt + 12, "SizeOfInitializedData"},
        {opt + 56, opt + 60, "SizeOfImage"},
        {opt + 64, opt + 68, "CheckSum"},
        {opt + 68, opt + 70, "Subsystem"},
        {opt + 112 + 16, opt + 112 + 24, "the resource directory entry"},
        {sections + 40 * count, sections + 40 * (count + 2), "the new section headers"},
        {settings + kSettingsMarkerSize, settings + kSettingsAreaSize, "the settings area's fields"},
    };
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < image.size(); ++i) {
        bool allowed = false;
        for (const Range& range : changed) allowed = allowed || (i >= range.begin && i < range.end);
        if (!allowed && image[i] != launcher[i] && differing++ == 0) first = i;
    }
    if (differing != 0) {
        fail(std::to_string(differing) + " bytes of the image differ in the launcher, the first at offset " +
             std::to_string(first));
    }

    expectEqual("NumberOfSections", count + 2, u16(launcher, pe + 6));
    expectEqual("TimeDateStamp", 0, u32(launcher, pe + 8));
    const size_t rsrc = sections + 40 * count, onefile = rsrc + 40;
    if (memcmp(&launcher[rsrc], ".rsrc\0\0\0", 8) != 0) fail("the first new section is not .rsrc");
    if (memcmp(&launcher[onefile], ".onefile", 8) != 0) fail("the second new section is not .onefile");
    const size_t last = sections + 40 * (count - 1);
    const uint64_t imageVirtualEnd =
        alignUp(uint64_t(u32(image, last + 12)) + u32(image, last + 8), sectionAlignment);
    expectEqual(".rsrc RVA", imageVirtualEnd, u32(launcher, rsrc + 12));
    expectEqual(".rsrc file offset", image.size(), u32(launcher, rsrc + 20));
    expectEqual(".rsrc raw size", alignUp(u32(launcher, rsrc + 8), fileAlignment), u32(launcher, rsrc + 16));
    expectEqual(".onefile RVA",
                alignUp(uint64_t(u32(launcher, rsrc + 12)) + u32(launcher, rsrc + 8), sectionAlignment),
                u32(launcher, onefile + 12));
    expectEqual(".onefile file offset", uint64_t(u32(launcher, rsrc + 20)) + u32(launcher, rsrc + 16),
                u32(launcher, onefile + 20));
    expectEqual(".onefile raw size", alignUp(u32(launcher, onefile + 8), fileAlignment),
                u32(launcher, onefile + 16));
    expectEqual(".rsrc characteristics", 0x40000040, u32(launcher, rsrc + 36));
    expectEqual(".onefile characteristics", 0x40000040, u32(launcher, onefile + 36));
    expectEqual("file size (nothing after the last section)",
                uint64_t(u32(launcher, onefile + 20)) + u32(launcher, onefile + 16), launcher.size());
    expectEqual("SizeOfImage",
                alignUp(uint64_t(u32(launcher, onefile + 12)) + u32(launcher, onefile + 8), sectionAlignment),
                u32(launcher, opt + 56));
    expectEqual("SizeOfInitializedData",
                uint64_t(u32(image, opt + 8)) + u32(launcher, rsrc + 16) + u32(launcher, onefile + 16),
                u32(launcher, opt + 8));
    expectEqual("resource directory RVA", u32(launcher, rsrc + 12), u32(launcher, opt + 112 + 16));
    expectEqual("resource directory size", u32(launcher, rsrc + 8), u32(launcher, opt + 112 + 20));
    expectEqual("container RVA in the settings area", u32(launcher, onefile + 12),
                u32(launcher, settings + 32));
    expectEqual("no features asked for", 0, u32(launcher, settings + kSettingsFeaturesOffset));
    // The section holds the container, then its entries' table at the next multiple of 8, when it has one.
    const uint64_t containerLength = u64(launcher, settings + 40);
    const uint32_t tableRva = u32(launcher, settings + kSettingsTableRvaOffset);
    const uint32_t tableLength = u32(launcher, settings + kSettingsTableLengthOffset);
    if (tableRva == 0) {
        expectEqual("container length in the settings area", u32(launcher, onefile + 8), containerLength);
    } else {
        expectEqual("the table's RVA, behind the container",
                    u32(launcher, onefile + 12) + alignUp(containerLength, 8), tableRva);
        expectEqual("the section's size, the container and the table", uint64_t(tableRva) + tableLength,
                    uint64_t(u32(launcher, onefile + 12)) + u32(launcher, onefile + 8));
    }
    expectEqual("CheckSum", imageChecksum(launcher, opt + 64), u32(launcher, opt + 64));
    // Padding after each new section's data is zero.
    for (size_t header : {rsrc, onefile}) {
        const size_t from = u32(launcher, header + 20) + u32(launcher, header + 8);
        const size_t to = u32(launcher, header + 20) + u32(launcher, header + 16);
        for (size_t i = from; i < to && i < launcher.size(); ++i) {
            if (launcher[i] != 0) {
                fail("non-zero padding at offset " + std::to_string(i));
                break;
            }
        }
    }
    if (failures == 0) printf("the launcher keeps the image's bytes and describes its new sections\n");
    return failures == 0 ? 0 : 1;
}
