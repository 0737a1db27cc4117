/*
 * Checks an .ico file held in memory and splits it into one IconImage per directory entry, in
 * directory order. The header is judged first, then the directory's length, then each entry's
 * image, so that no byte is read before its place is known to lie in the file. The first problem
 * ends the work with a message in `error`, and `images` then still holds the entries before it.
 */
#include "packer/icon_file.h"

#include <cstring>

#include "base/byte_order.h"
#include "packer/messages.h"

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
        return error = say(Message::kNotAnIcon), false;
    }
    const size_t count = loadU16(bytes.data() + 4);
    if (count == 0) return error = say(Message::kIconHoldsNoImage), false;
    // count is at most 65535, so the sum can't overflow. A 50-byte file that claims 3 images would
    // need 54 bytes and is refused as holding (50 - 6) / 16 = 2 of 3.
    if (kIconHeaderSize + kIconEntrySize * count > size) {
        return error =
                   say(Message::kIconDirectoryCut,
                       {std::to_string((size - kIconHeaderSize) / kIconEntrySize), std::to_string(count)}),
               false;
    }
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* entry = bytes.data() + kIconHeaderSize + kIconEntrySize * i;
        const uint64_t imageSize = loadU32(entry + 8), offset = loadU32(entry + 12);
        // Both values were widened to 64 bits, so their sum can't wrap. The minimum size keeps the
        // signature and header reads below inside the image.
        if (imageSize < sizeof kPngSignature || offset + imageSize > size) {
            return error = say(Message::kIconImageOutside, {std::to_string(i + 1), std::to_string(imageSize),
                                                            std::to_string(offset), std::to_string(size)}),
                   false;
        }
        const unsigned char* data = bytes.data() + offset;
        const bool png = memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
        if (!png && loadU32(data) != kBitmapInfoHeaderSize) {
            return error = say(Message::kIconImageNotPngOrBitmap, {std::to_string(i + 1)}), false;
        }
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
