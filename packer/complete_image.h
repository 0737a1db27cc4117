#pragma once
// Completing a launcher image: the prebuilt launcher with no container, no settings and no resources
// becomes a launcher by getting a resource section, the settings in its settings area and a last
// section holding the container and, behind it, its entries' table. The image's own bytes stay as they
// are apart from the headers that describe the new sections, the subsystem, the checksum and the
// settings area's fields. These are the parts; makeLauncher (make_launcher.h) writes them around the
// container.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/check_settings.h"
#include "packer/messages.h"
#include "packer/pe_image.h"

constexpr const char* kResourceSectionName = ".rsrc";
constexpr const char* kContainerSectionName = ".onefile";

// A launcher image, read and checked: fit to be completed.
struct LauncherImage {
    std::filesystem::path path;
    std::vector<unsigned char> bytes;
    PeLayout layout;
    size_t settingsOffset = 0;  // the settings area's place in the file
    // Its size: kSettingsAreaSize, or kSettingsAreaSizeV2 for an image made before the entries' table,
    // whose launchers hold none.
    size_t settingsSize = 0;
};

// Checks that `bytes` (the file `path`) are a launcher image of this version. @return false with the
// reason in `failure`.
bool checkLauncherImage(std::vector<unsigned char> bytes, const std::filesystem::path& path,
                        LauncherImage& image, Failure& failure);

// Finds the settings area in a file's first `bytes`: the marker of this version or of version 2 exactly
// once, and the area inside the data of one of `layout`'s sections that lie in `bytes`. @return its
// `offset` and `size` (kSettingsAreaSize or kSettingsAreaSizeV2), or false with the reason in `why`.
bool findSettingsArea(const std::vector<unsigned char>& bytes, const PeLayout& layout, size_t& offset,
                      size_t& size, std::string& why);

// What follows the container in its section: its entries' table, at the next multiple of 8, and the hash
// of the two. Empty (a zero hash) for a container a launcher is to hold no table of, and for an image
// made before the table.
struct ContainerTable {
    std::vector<unsigned char> bytes;
    uint64_t hash = 0;
};

struct CompletionPlan {
    std::vector<unsigned char> head;  // the image, its new headers and the resource section's padded data
    PeLayout layout;
    size_t settingsOffset = 0;
    size_t settingsSize = 0;
    uint64_t containerOffset = 0;  // where the container's section starts in the file
    uint32_t containerRva = 0;
};

// Everything but the container, from inputs that have been checked.
CompletionPlan planCompletion(const LauncherImage& image, const LauncherSettings& settings);

// The table of the `length` bytes of `container`, for a launcher of `plan`'s image.
ContainerTable tableOfContainer(const CompletionPlan& plan, const unsigned char* container, uint64_t length);

// Zero bytes between a container of `length` bytes and its table.
size_t tableGap(uint64_t length);

// Adds the container's section for `containerLength` bytes and `table` behind them, and writes their
// places and the hash into the settings area. @return false when a launcher can't hold that much.
bool finishCompletion(CompletionPlan& plan, uint64_t containerLength, const ContainerTable& table,
                      Failure& failure);

// Zero bytes after `length` bytes of the container's section (the container, and its table when there is
// one), up to the end of the section's data in the file.
size_t containerPadding(const CompletionPlan& plan, uint64_t length);

// The offset of the CheckSum field, which completing fills last.
size_t checksumOffset(const CompletionPlan& plan);
