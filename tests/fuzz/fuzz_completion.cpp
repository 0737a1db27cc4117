// libFuzzer target for the readers of the command's untrusted inputs: a launcher image (the PE
// headers, the section table, the settings area) and an icon file. The first byte picks which; the
// rest is the file. A well-formed image is made into a launcher by the command's own writer, into
// memory, and its result read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "packer/icon_file.h"
#include "packer/make_launcher.h"
#include "tests/common/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<unsigned char> bytes(data + 1, data + size);
    std::string error;
    if (data[0] % 2 == 1) {
        std::vector<IconImage> images;
        readIconFile(bytes, images, error);
        return 0;
    }
    static const MemoryFile container = memoryFile(std::vector<unsigned char>(100, 0x5A));
    if (!container.file) __builtin_trap();
    SettingsRequest request;
    request.templateText = "{TEMP}\\x";
    request.company = "c";
    request.product = "p";
    request.version = "1.2.3.4";
    LauncherDescription description;
    Failure failure;
    if (!readSettings(request, description.settings, failure)) __builtin_trap();
    if (!checkLauncherImage(bytes, "image", description.image, failure)) return 0;
    description.container.file = container.path;
    const MemoryFile out = memoryFile();
    if (!out.file) __builtin_trap();
    PackSummary summary;
    if (!writeLauncher(description, false, out.file.get(), "launcher", summary, failure)) return 0;
    // A completed image must read as a valid image again.
    PeLayout layout;
    bool truncated = false;
    if (!readPeLayout(contentOf(out.file.get()), layout, truncated, error)) __builtin_trap();
    return 0;
}
