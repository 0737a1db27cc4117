// libFuzzer target for the command's reader of made launchers: one input is one file that `list` or
// `check` is given. It is read as the command reads it (inspectStream: a launcher's settings area
// through readMadeLauncher, then its container; or a container file on its own), and then what `check`
// does with a launcher's settings is done too: every setting judged by readSettings, the template's
// location, and each text made printable.
//
// Besides the sanitizers, every run checks that
//   - a launcher's container lies inside the file, and its texts end inside their fields;
//   - inspectStream reads a launcher exactly when readMadeLauncher does and its container reads;
//   - every message, reason and printed text holds nothing a terminal acts on and is well-formed
//     UTF-8, and escaping it again changes nothing;
//   - a refusal, of the file or of one of its settings, has status 1 and a line.
//
// Environment: TARVOS_FUZZ_EXPECT=launcher|container makes every input that is not read as that a
// crash, so that ctest can check the seeds. The empty input, which libFuzzer always runs first, is
// exempt.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/settings_area.h"
#include "packer/check_settings.h"
#include "packer/entry_names.h"
#include "packer/inspect_launcher.h"
#include "packer/printable_text.h"
#include "packer/shared_location.h"

namespace {
void check(bool condition, const char* what) {
    if (condition) return;
    fprintf(stderr, "fuzz: %s\n", what);
    abort();
}

// A text as it is printed: nothing left to escape, and UTF-8 throughout.
void checkPrinted(const std::string& text) {
    const std::string shown = printableText(text);
    check(printableText(shown) == shown, "escaping an escaped text changed it");
    std::u16string units;
    check(utf8ToUtf16(shown, units), "an escaped text is not UTF-8");
    for (char16_t unit : units) {
        check(unit >= 0x20 && unit != 0x7F && !(unit >= 0x80 && unit <= 0x9F), "a control was printed");
        check(!(unit >= 0x202A && unit <= 0x202E) && !(unit >= 0x2066 && unit <= 0x2069) && unit != 0x200E &&
                  unit != 0x200F && unit != 0x061C,
              "a bidirectional control was printed");
    }
}

void checkReason(const std::string& why) {
    check(printableText(why) == why, "a reason holds what a terminal acts on");
}

bool ended(const std::u16string& text, size_t units) {
    return text.size() < units && text.find(u'\0') == std::u16string::npos;
}

// What `check LAUNCHER.exe` does with the settings it read: the command line's rules over them, a
// refusal of each as a fault of the launcher, and the template's location.
void judgeSettings(const Inspection& inspection) {
    const MadeLauncher& made = inspection.made;
    LauncherSettings settings;
    Failure failure;
    if (!readSettings(inspection.settings, settings, failure)) {
        check(failure.status == 1 && !failure.lines.empty(), "a launcher's setting refused without status 1");
        for (const std::string& line : failure.lines) checkReason(line);
    }
    std::string line;
    if (sharedLocationWarning(made.templateText, (made.features & kFeatureRemoveUnused) != 0, line)) {
        checkReason(line);
    }
    for (const std::u16string* text : {&made.templateText, &made.company, &made.product, &made.version}) {
        checkPrinted(utf16ToUtf8(*text));
    }
}

// The input as an open file. fmemopen reads from the fuzzer's buffer without copying it.
struct MemoryFile {
    FILE* file;
    MemoryFile(const uint8_t* data, size_t size) : file(fmemopen(const_cast<uint8_t*>(data), size, "rb")) {
        check(file != nullptr, "fmemopen failed");
    }
    ~MemoryFile() { fclose(file); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* expected = getenv("TARVOS_FUZZ_EXPECT");

    MadeLauncher made;
    std::string why;
    LauncherReading reading = LauncherReading::kNotALauncher;
    const bool program = size >= 2 && data[0] == 'M' && data[1] == 'Z';
    if (program) {
        MemoryFile input(data, size);
        reading = readMadeLauncher(input.file, size, made, why);
        if (reading == LauncherReading::kLauncher) {
            check(made.containerOffset <= size && made.containerLength <= size - made.containerOffset,
                  "the container lies outside the file");
            check(ended(made.templateText, kTemplateSettingUnits) &&
                      ended(made.company, kCompanySettingUnits) &&
                      ended(made.product, kProductSettingUnits) && ended(made.version, kVersionSettingUnits),
                  "a text runs past its field");
        } else {
            checkReason(why);
        }
    }

    Inspection inspection;
    Failure failure;
    bool read = false;
    {
        MemoryFile input(data, size);
        read = inspectStream(input.file, size, "input", inspection, failure);
    }
    const char* outcome = "refused";
    if (read) {
        check(failure.status == 0 && failure.lines.empty(), "a read file has a failure");
        check(inspection.launcher == program, "a launcher is a program and a container file none");
        check(!program || reading == LauncherReading::kLauncher, "a launcher read without its settings");
        const ContainerListing& listing = inspection.listing;
        check(listing.blobOffset <= size && listing.blobLength <= size - listing.blobOffset,
              "the listed container lies outside the file");
        if (inspection.launcher) {
            check(listing.blobOffset == made.containerOffset && listing.blobLength == made.containerLength,
                  "the listing's container is not the settings area's");
            judgeSettings(inspection);
        }
        for (const ListedEntry& entry : listing.entries) checkPrinted(displayName(entry.name));
        outcome = inspection.launcher ? "launcher" : "container";
    } else {
        check(failure.status == 1 && !failure.lines.empty(), "a refusal without status 1 and a line");
        for (const std::string& line : failure.lines) checkReason(line);
    }
    if (expected != nullptr && strcmp(expected, outcome) != 0) {
        fprintf(stderr, "fuzz: expected %s, got %s\n", expected, outcome);
        for (const std::string& line : failure.lines) fprintf(stderr, "  %s\n", line.c_str());
        abort();
    }
    return 0;
}
