// tarvos-fuzz-completion-seeds DIR: the seeds of the completion fuzz target: the native tests' launcher
// image and the default icon, each behind the byte that selects its reader.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "packer/embedded_files.h"
#include "tests/native/test_image.h"

namespace {
bool writeSeed(const std::filesystem::path& path, unsigned char selector, const unsigned char* data,
               size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(selector));
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return fprintf(stderr, "usage: tarvos-fuzz-completion-seeds DIR\n"), 2;
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const std::vector<unsigned char> image = makeTestImage();
    const bool ok = writeSeed(dir / "image", 0, image.data(), image.size()) &&
                    writeSeed(dir / "icon", 1, kDefaultIcon, kDefaultIconSize);
    return ok ? 0 : 1;
}
