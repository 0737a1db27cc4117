// libFuzzer target for the readers of the command's untrusted inputs: a launcher image (the PE
// headers, the section table, the settings area) and an icon file. The first byte picks which; the
// rest is the file. A well-formed image is completed and its result read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "packer/complete_image.h"
#include "packer/icon_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<unsigned char> bytes(data + 1, data + size);
    std::string error;
    if (data[0] % 2 == 1) {
        std::vector<IconImage> images;
        readIconFile(bytes, images, error);
        return 0;
    }
    SettingsRequest request;
    request.templateText = "{TEMP}\\x";
    request.company = "c";
    request.product = "p";
    request.version = "1.2.3.4";
    LauncherSettings settings;
    Failure failure;
    if (!readSettings(request, settings, failure)) __builtin_trap();
    LauncherImage image;
    if (!checkLauncherImage(bytes, "image", image, failure)) return 0;
    const std::vector<unsigned char> container(100, 0x5A);
    std::vector<unsigned char> launcher;
    if (!completeImage(image, settings, container, launcher, failure)) return 0;
    // A completed image must read as a valid image again.
    PeLayout layout;
    bool truncated = false;
    if (!readPeLayout(launcher, layout, truncated, error)) __builtin_trap();
    return 0;
}
