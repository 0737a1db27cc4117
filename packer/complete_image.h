#pragma once
// Completing a launcher image: the prebuilt launcher with no container, no settings and no resources
// becomes a launcher by getting a resource section, the settings in its settings area and a last
// section holding the container. The image's own bytes stay as they are apart from the headers that
// describe the new sections, the subsystem, the checksum and the settings area's fields.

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
};

// Checks that `bytes` (the file `path`) are a launcher image of this version. @return false with the
// reason in `failure`.
bool checkLauncherImage(std::vector<unsigned char> bytes, const std::filesystem::path& path,
                        LauncherImage& image, Failure& failure);

// Finds the settings area in a file's first `bytes`: its marker exactly once, inside the data of one
// of `layout`'s sections that lie in `bytes`. @return false with the reason in `why`.
bool findSettingsArea(const std::vector<unsigned char>& bytes, const PeLayout& layout, size_t& offset,
                      std::string& why);

struct CompletionPlan {
    std::vector<unsigned char> head;  // the image, its new headers and the resource section's padded data
    PeLayout layout;
    size_t settingsOffset = 0;
    uint64_t containerOffset = 0;  // where the container's section starts in the file
    uint32_t containerRva = 0;
};

// Everything but the container, from inputs that have been checked.
CompletionPlan planCompletion(const LauncherImage& image, const LauncherSettings& settings);

// Adds the container's section for `containerLength` bytes and writes its place into the settings
// area. @return false when a launcher can't hold that much.
bool finishCompletion(CompletionPlan& plan, uint64_t containerLength, Failure& failure);

// Zero bytes after a container of `length` bytes, up to the end of its section's data in the file.
size_t containerPadding(const CompletionPlan& plan, uint64_t length);

// The offset of the CheckSum field, which completing fills last.
size_t checksumOffset(const CompletionPlan& plan);

// A whole launcher in memory, from the image and the container's bytes.
bool completeImage(const LauncherImage& image, const LauncherSettings& settings,
                   const std::vector<unsigned char>& container, std::vector<unsigned char>& launcher,
                   Failure& failure);
