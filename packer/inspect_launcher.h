#pragma once
// Reading a made launcher or a container file back, for `list`, `check LAUNCHER.exe` and the question
// whether an existing output may be replaced. A launcher's parts are found the way the launcher itself
// finds them: the settings area in the image's own sections, and the container where it points.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "packer/check_settings.h"
#include "packer/inspect_container.h"
#include "packer/messages.h"

struct MadeLauncher {
    std::u16string templateText;
    std::u16string company;
    std::u16string product;
    std::u16string version;
    uint16_t subsystem = 0;
    uint32_t features = 0;
    uint32_t removeUnusedAfterDays = 0;
    uint64_t containerOffset = 0;  // in the file
    uint64_t containerLength = 0;
    // The settings area's version: 3, with the fields of the entries' table, or 2, from before it.
    int areaVersion = 0;
    uint64_t tableOffset = 0;  // in the file; with tableLength 0 when there is no table
    uint64_t tableLength = 0;
    uint64_t hash = 0;  // of the container and the table, as the settings area holds it
};

// What a launcher's entries' table is, set against its container.
enum class TableState {
    kNone,        // none: a settings area of version 2, or a container a launcher holds no table of
    kMatches,     // the table the container gives, and the hash of both
    kWrongHash,   // the hash in the settings area is not the one of the container and the table
    kWrongTable,  // the hash holds, but the container gives another table (or none)
    kMissing,     // the container gives a table that the launcher doesn't hold
};

// The settings `made` holds, as the command line would give them: what `check` judges with
// readSettings, its refusals naming the launcher `name`. A company the launcher holds none of and the
// removal without its feature bit are not given; bits no option sets have no place in it.
SettingsRequest settingsOfLauncher(const MadeLauncher& made, const std::string& name);

struct Inspection {
    bool launcher = false;  // a launcher, with `made` and `settings` read; otherwise a container file
    MadeLauncher made;
    SettingsRequest settings;
    ContainerListing listing;
    TableState table = TableState::kNone;
    uint32_t tableEntries = 0;  // the records the launcher's table holds
};

// Reads the launcher or container file at `path` and every record of its container. @return false with
// what is wrong in `failure`: no container at all, a settings area that names none or a wrong one, a
// damaged container.
bool inspectFile(const std::filesystem::path& path, Inspection& inspection, Failure& failure);

// The words `list` and `check` show for the table, and why a state other than kNone and kMatches is
// a fault.
std::string tableText(const Inspection& inspection);

// inspectFile for the `size` bytes of an open `file`, named `name` in messages; the fuzz target reads
// its inputs through it.
bool inspectStream(FILE* file, uint64_t size, const std::string& name, Inspection& inspection,
                   Failure& failure);

// How a file that starts as a program reads as a launcher.
enum class LauncherReading {
    kLauncher,         // `made` holds its settings and where its container lies, inside the file
    kNotALauncher,     // not an image, or one without a settings area before a section completing added
    kBadSettingsArea,  // a settings area that names no container, or a wrong one, or unended texts
};

// Reads the settings area of the launcher in the `size` bytes of `file`, found as the launcher finds
// it. @return the outcome, with the reason in `why` when it is no launcher.
LauncherReading readMadeLauncher(FILE* file, uint64_t size, MadeLauncher& made, std::string& why);

// Whether `path` is a launcher this command made, in this version or another: the only kind of file an
// output may replace without being told to.
bool isMadeLauncher(const std::filesystem::path& path);

// Whether `path` is a container file, signature and closing count in place.
bool isContainerFile(const std::filesystem::path& path);
