#pragma once
// The .ico file a launcher's icon comes from, checked and split into the pieces the icon resources
// hold: one image per directory entry, and each entry's description for the icon group.
//
//   0   reserved (0), type (1: icon), count: three 16-bit values
//   6   count entries of 16 bytes: width, height, colour count, reserved (bytes), planes, bit count
//       (16-bit), the image's size and its offset in the file (32-bit)
//   ... the images: each a PNG file or a bitmap that starts with a 40-byte BITMAPINFOHEADER

#include <cstdint>
#include <string>
#include <vector>

struct IconImage {
    unsigned char width = 0, height = 0, colorCount = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    std::vector<unsigned char> data;
};

// Splits an .ico file into its images. @return false with what is wrong in `error`.
bool readIconFile(const std::vector<unsigned char>& bytes, std::vector<IconImage>& images,
                  std::string& error);
