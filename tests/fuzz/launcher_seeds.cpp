// tarvos-fuzz-launcher-seeds DIR: the seeds of the made-launcher fuzz target, each in the folder of the
// outcome it must have (DIR/launcher, DIR/container): launchers made by makeLauncher from the native
// tests' launcher image with settings of every kind (both subsystems, the window features, removal, texts at
// their capacity, texts and entry names that hold terminal controls), and a container file on its own.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/settings_area.h"
#include "packer/container_writer.h"
#include "packer/make_launcher.h"
#include "tests/common/memory_file.h"
#include "tests/native/test_image.h"

namespace fs = std::filesystem;

namespace {
using Bytes = std::vector<unsigned char>;
using Files = std::vector<std::pair<std::u16string, std::string>>;

[[noreturn]] void die(const std::string& what) {
    fprintf(stderr, "tarvos-fuzz-launcher-seeds: %s\n", what.c_str());
    exit(1);
}

Bytes containerOf(const Files& files) {
    char* bytes = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&bytes, &size);
    if (out == nullptr) die("open_memstream failed");
    CompressionSettings settings;
    settings.level = 3;
    settings.workers = 1;
    ContainerWriter writer;
    bool written = beginContainer(writer, out, settings, 0);
    for (const auto& [name, data] : files) {
        uint32_t crc = static_cast<uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        writeRecordHeader(writer, name, data.size(), crc == 0 ? 1 : crc);
        writeStreamBytes(writer, data.data(), data.size());
    }
    writeTerminator(writer);
    written = endContainer(writer) && written;
    fclose(out);
    Bytes blob(bytes, bytes + size);
    free(bytes);
    if (!written) die("the container writer failed");
    return blob;
}

void writeSeed(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) die("cannot write " + path.string());
}

struct LauncherSeed {
    const char* name;
    std::u16string templateText;
    std::u16string company;
    std::u16string product;
    std::u16string version;
    bool console;
    uint32_t features;
    uint32_t days;
    Files files;
};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return fprintf(stderr, "usage: tarvos-fuzz-launcher-seeds DIR\n"), 2;
    const fs::path dir = argv[1];
    Failure failure;
    LauncherImage image;
    if (!checkLauncherImage(makeTestImage(), "image", image, failure)) die("the test image is refused");
    // The settings as they reach the settings area: written as they are, as another program may have.
    LauncherSettings base;
    SettingsRequest request;
    if (!readSettings(request, base, failure)) die("the built-in icon is refused");
    const Files app = {{u"bin\\main.exe", "MZ main\n"}, {u"data\\a.txt", "alpha\n"}, {u"empty", ""}};
    const LauncherSeed seeds[] = {
        {"gui", u"{CACHE_DIR}\\{PRODUCT}\\{VERSION}", u"Co", u"App", u"1.2.3.4", false, 0, 0, app},
        {"console-removal", u"C:\\ProgramData\\App\\{VERSION}", u"", u"App", u"1.0.0.0", true,
         kFeatureRemoveUnused, 30, app},
        {"windows", u"{PROGRAM_DIR}\\{COMPANY}-{PRODUCT}", u"Soci\u00e9t\u00e9", u"\u65e5\u672c \U0001F600",
         u"65535.0.0.1", false, kFeatureProgressWindow | kFeatureFailureDialog, 0, app},
        {"capacity",
         std::u16string(kTemplateSettingUnits - 1, u'{'),
         std::u16string(kCompanySettingUnits - 1, u'c'),
         std::u16string(kProductSettingUnits - 1, u'p'),
         std::u16string(kVersionSettingUnits - 1, u'9'),
         false,
         0xFFFFFFFF,
         0xFFFFFFFF,
         {{u"m.exe", "MZ"}}},
        {"controls",
         u"{TEMP}\\\x1b]0;T\a\\{VERSION}",
         u"Co\u202E",
         u"P\rQ",
         u"1.0.0.0\x1b[8m",
         false,
         0,
         0,
         {{u"main.exe", "MZ"},
          {u"evil\x1b]0;PWNED\x07.txt", "osc"},
          {u"invoice\u202Egpj.exe", "bidi"},
          {std::u16string(1, char16_t(0xD800)) + u"lone", "surrogate"}}},
    };
    for (const LauncherSeed& seed : seeds) {
        LauncherDescription description;
        LauncherSettings& settings = description.settings;
        settings = base;
        settings.templateText = seed.templateText;
        settings.company = seed.company;
        settings.product = seed.product;
        settings.version = seed.version;
        settings.console = seed.console;
        settings.features = seed.features;
        settings.removeUnusedAfterDays = seed.days;
        // The built-in icon's ten images once; the others carry none, so that the fuzzer's mutations
        // land on the headers and the settings area rather than on images nobody reads.
        if (&seed != &seeds[0]) settings.icons.clear();
        const MemoryFile container = memoryFile(containerOf(seed.files));
        if (!container.file) die("no memory file");
        description.image = image;
        description.container.file = container.path;
        description.output = dir / "launcher" / seed.name;
        fs::create_directories(description.output.parent_path());
        PackSummary summary;
        if (!makeLauncher(description, false, summary, failure))
            die(std::string("cannot make the launcher ") + seed.name + ": " + failure.lines.front());
    }
    writeSeed(dir / "container" / "container", containerOf(app));
    return 0;
}
