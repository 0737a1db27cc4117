#include "packer/icon_file.h"

#include <cstring>

#include "base/byte_order.h"
#include "packer/pe_image.h"

namespace {
constexpr size_t kIconHeaderSize = 6;
constexpr size_t kIconEntrySize = 16;
constexpr uint32_t kBitmapInfoHeaderSize = 40;
const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}  // namespace

bool readIconFile(const std::vector<unsigned char>& bytes, std::vector<IconImage>& images,
                  std::string& error) {
    images.clear();
    const size_t size = bytes.size();
    if (size < kIconHeaderSize || loadU16(bytes.data()) != 0 || loadU16(bytes.data() + 2) != 1) {
        return error = "it is not a Windows icon (.ico) file", false;
    }
    const size_t count = loadU16(bytes.data() + 4);
    if (count == 0) return error = "the icon file holds no image", false;
    if (kIconHeaderSize + kIconEntrySize * count > size) {
        return error = "the icon file is cut short: its directory has room for " +
                       std::to_string((size - kIconHeaderSize) / kIconEntrySize) + " of its " +
                       std::to_string(count) + " images",
               false;
    }
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* entry = bytes.data() + kIconHeaderSize + kIconEntrySize * i;
        const uint64_t imageSize = loadU32(entry + 8), offset = loadU32(entry + 12);
        const std::string which = "image " + std::to_string(i + 1) + " of the icon file";
        if (imageSize < sizeof kPngSignature || offset + imageSize > size) {
            return error = which + " lies outside the file, which is cut short or damaged (" +
                           std::to_string(imageSize) + " bytes at offset " + std::to_string(offset) + " of " +
                           std::to_string(size) + ")",
                   false;
        }
        const unsigned char* data = bytes.data() + offset;
        const bool png = memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
        if (!png && loadU32(data) != kBitmapInfoHeaderSize)
            return error = which + " is neither PNG nor a bitmap", false;
        IconImage image;
        image.width = entry[0];
        image.height = entry[1];
        image.colorCount = entry[2];
        image.planes = loadU16(entry + 4);
        image.bitCount = loadU16(entry + 6);
        image.data.assign(data, data + imageSize);
        images.push_back(std::move(image));
    }
    return true;
}
