// tarvos-make-icon: draws the default launcher icon and writes it as a .ico with ten images
// (16 to 256 pixels, 32-bit with alpha). The small sizes are stored as bitmaps, the large ones as PNG,
// which every Windows from Vista on reads. The output depends on nothing but this source.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
const int kSizes[] = {16, 20, 24, 32, 40, 48, 64, 96, 128, 256};
constexpr int kFirstPngSize = 64;
// Samples per pixel along each axis, so 16 per pixel.
constexpr int kSupersample = 4;

// Channels run from 0 to 1, and the colour is not multiplied by the alpha.
struct Rgba {
    double r, g, b, a;
};

double clamp01(double v) {
    return std::min(1.0, std::max(0.0, v));
}

// Signed distance to a rounded square centred at 0.5, 0.5 with half side h and corner radius r.
double roundedSquare(double x, double y, double h, double r) {
    // Measures from the inner square of half side h - r, whose outline grown by r is the rounded
    // one. With h 0.46 and r 0.12, the point (1, 0.5) gives qx 0.16 and qy -0.34, hence a distance
    // of 0.16 - 0.12 = 0.04, outside.
    const double qx = std::fabs(x - 0.5) - h + r, qy = std::fabs(y - 0.5) - h + r;
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    // The second term counts only when both q are negative: at the centre both are -0.34, which
    // gives -0.46, the distance to the nearest side.
    return outside + std::min(std::max(qx, qy), 0.0) - r;
}

// 1 inside the rectangle, edges included, and 0 elsewhere.
double box(double x, double y, double x0, double y0, double x1, double y1) {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1 ? 1.0 : 0.0;
}

// A tile with a gradient, and a white arrow pointing down into a tray: "unpack and run".
Rgba shade(double x, double y) {
    // Coordinates run from 0 to 1 with y pointing down; whatever lies beyond the tile is fully
    // transparent.
    if (roundedSquare(x, y, 0.46, 0.12) > 0) return {0, 0, 0, 0};
    const double t = clamp01(y);
    Rgba c{0.05 + 0.10 * t, 0.45 - 0.15 * t, 0.60 + 0.20 * t, 1.0};
    const bool shaft = box(x, y, 0.43, 0.18, 0.57, 0.50) > 0;
    // A triangle with its tip at y 0.66 and a half width of 0.20 * 1.1 = 0.22 at its top. It
    // starts at 0.46, above the shaft's end at 0.50, so no gap shows between them.
    const bool head = y >= 0.46 && y <= 0.66 && std::fabs(x - 0.5) <= (0.66 - y) * 1.1;
    const bool tray = box(x, y, 0.22, 0.72, 0.78, 0.80) > 0 || box(x, y, 0.22, 0.60, 0.30, 0.80) > 0 ||
                      box(x, y, 0.70, 0.60, 0.78, 0.80) > 0;
    if (shaft || head || tray) c = {0.97, 0.97, 0.97, 1.0};
    return c;
}

std::vector<uint8_t> render(int size) {
    std::vector<uint8_t> rgba(size_t(size) * size * 4);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSupersample; ++sy) {
                for (int sx = 0; sx < kSupersample; ++sx) {
                    // Samples sit at the centres of a 4 by 4 grid in the pixel, at 0.125, 0.375,
                    // 0.625 and 0.875; dividing by `size` makes the drawing the same at every
                    // size.
                    const Rgba c = shade((px + (sx + 0.5) / kSupersample) / size,
                                         (py + (sy + 0.5) / kSupersample) / size);
                    // Colours are weighted by alpha, so that the black of transparent samples
                    // doesn't darken the tile's edge.
                    r += c.r * c.a, g += c.g * c.a, b += c.b * c.a, a += c.a;
                }
            }
            uint8_t* p = &rgba[(size_t(py) * size + px) * 4];
            // Colour is divided by the summed alpha, but alpha by the number of samples. A pixel
            // with 8 of 16 samples on the tile keeps the tile's full colour and gets alpha 128.
            // With no sample on it, the sum is 0 and the division is skipped.
            const double n = kSupersample * kSupersample;
            p[0] = uint8_t(std::lround(a > 0 ? 255 * r / a : 0));
            p[1] = uint8_t(std::lround(a > 0 ? 255 * g / a : 0));
            p[2] = uint8_t(std::lround(a > 0 ? 255 * b / a : 0));
            p[3] = uint8_t(std::lround(255 * a / n));
        }
    }
    return rgba;
}

// The icon and bitmap fields are little-endian, low byte first.
void put16(std::string& out, uint32_t v) {
    out.push_back(char(v & 0xFF)), out.push_back(char(v >> 8 & 0xFF));
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF), put16(out, v >> 16);
}
// PNG stores its numbers high byte first, unlike the icon around it.
void putBig32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(v >> shift & 0xFF));
}

// The length counts the data alone, while the CRC covers the type and the data.
void pngChunk(std::string& out, const char* type, const std::string& data) {
    putBig32(out, uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    putBig32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

std::string encodePng(int size, const std::vector<uint8_t>& rgba) {
    std::string raw;
    for (int y = 0; y < size; ++y) {
        // Each PNG row begins with its filter type; 0 means the bytes are stored unfiltered.
        raw.push_back(0);
        raw.append(reinterpret_cast<const char*>(&rgba[size_t(y) * size * 4]), size_t(size) * 4);
    }
    // An upper bound for the buffer; compress2() replaces it with the real length, to which the
    // string is then cut.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
              uLong(raw.size()), 9);
    packed.resize(packedSize);
    std::string header;
    putBig32(header, uint32_t(size));
    putBig32(header, uint32_t(size));
    // The explicit length keeps the zero bytes, at which a plain literal would end. The values are
    // 8 bits per channel, colour type 6 (RGBA), then the default compression and filter methods
    // and no interlacing.
    header += std::string("\x08\x06\x00\x00\x00", 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    pngChunk(png, "IHDR", header);
    pngChunk(png, "IDAT", packed);
    pngChunk(png, "IEND", "");
    return png;
}

// A bitmap image inside an icon: the header gives twice the height (colour rows, then the mask rows),
// colour rows bottom-up in BGRA, then a 1-bit AND mask with rows padded to 32 bits.
std::string encodeBitmap(int size, const std::vector<uint8_t>& rgba) {
    std::string out;
    put32(out, 40), put32(out, uint32_t(size)), put32(out, uint32_t(size * 2));
    put16(out, 1), put16(out, 32), put32(out, 0);
    // Mask rows take whole 4-byte groups: 20 pixels need 4 bytes, 40 pixels need 8.
    const int maskStride = ((size + 31) / 32) * 4;
    put32(out, uint32_t(size * size * 4 + maskStride * size));
    put32(out, 0), put32(out, 0), put32(out, 0), put32(out, 0);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * size + x) * 4];
            out.push_back(char(p[2])), out.push_back(char(p[1])), out.push_back(char(p[0])),
                out.push_back(char(p[3]));
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        std::string row(size_t(maskStride), '\0');
        for (int x = 0; x < size; ++x) {
            // A set bit marks a fully transparent pixel; partly covered ones stay clear and rely
            // on their alpha. The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
            if (rgba[(size_t(y) * size + x) * 4 + 3] == 0) row[size_t(x / 8)] |= char(0x80 >> (x % 8));
        }
        out += row;
    }
    return out;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: tarvos-make-icon OUTPUT.ico\n");
        return 2;
    }
    std::vector<std::string> images;
    for (int size : kSizes) {
        const std::vector<uint8_t> rgba = render(size);
        images.push_back(size >= kFirstPngSize ? encodePng(size, rgba) : encodeBitmap(size, rgba));
    }
    const int count = int(sizeof kSizes / sizeof kSizes[0]);
    std::string ico;
    put16(ico, 0), put16(ico, 1), put16(ico, uint16_t(count));
    // Image data starts behind the 6-byte header and the 16-byte entries, at 166 for ten images.
    uint32_t offset = uint32_t(6 + 16 * count);
    for (int i = 0; i < count; ++i) {
        const int size = kSizes[i];
        // The width and height fields are one byte each, and 0 stands for 256.
        ico.push_back(char(size >= 256 ? 0 : size)), ico.push_back(char(size >= 256 ? 0 : size));
        ico.push_back(0), ico.push_back(0);
        put16(ico, 1), put16(ico, 32);
        put32(ico, uint32_t(images[size_t(i)].size())), put32(ico, offset);
        // Offsets add up in the order of kSizes, so the images must be appended below in that same
        // order.
        offset += uint32_t(images[size_t(i)].size());
    }
    for (const std::string& image : images) ico += image;
    FILE* out = fopen(argv[1], "wb");
    // fclose() belongs to the check because buffered bytes may reach the disk only then.
    if (out == nullptr || fwrite(ico.data(), 1, ico.size(), out) != ico.size() || fclose(out) != 0) {
        fprintf(stderr, "tarvos-make-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
