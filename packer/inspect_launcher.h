#pragma once
// Reading a made launcher or a container file back, for `list`, `check LAUNCHER.exe` and the question
// whether an existing output may be replaced. A launcher's parts are found the way the launcher itself
// finds them: the settings area in the image's own sections, and the container where it points.

#include <cstdint>
#include <filesystem>
#include <string>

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
};

struct Inspection {
    bool launcher = false;  // a launcher, with `made` read; otherwise a container file
    MadeLauncher made;
    ContainerListing listing;
};

// Reads the launcher or container file at `path` and every record of its container. @return false with
// what is wrong in `failure`: no container at all, a settings area that names none or a wrong one, a
// damaged container.
bool inspectFile(const std::filesystem::path& path, Inspection& inspection, Failure& failure);

// Whether `path` is a launcher this command made, in this version or another: the only kind of file an
// output may replace without being told to.
bool isMadeLauncher(const std::filesystem::path& path);

// Whether `path` is a container file, signature and closing count in place.
bool isContainerFile(const std::filesystem::path& path);
