#pragma once
// Completing a launcher image: the prebuilt launcher with no container, no settings and no resources
// becomes a launcher by getting a resource section, the settings in its settings area and a last
// section holding the container. The image's own bytes stay as they are apart from the headers that
// describe the new sections, the subsystem, the checksum and the settings area's fields.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "packer/pe_image.h"

struct LauncherSettings {
    std::string templateText;  // UTF-8, as the command line gives them
    std::string company;
    std::string product;
    std::string version;
    std::vector<unsigned char> icon;      // the bytes of an .ico file
    std::vector<unsigned char> manifest;  // the application manifest, as it is
    bool console = false;                 // console subsystem instead of GUI
};

struct CompletionPlan {
    std::vector<unsigned char> head;  // the image, its new headers and the resource section's padded data
    PeLayout layout;
    size_t settingsOffset = 0;     // the settings area's place in the file
    uint64_t containerOffset = 0;  // where the container's section starts in the file
    uint32_t containerRva = 0;
};

// Checks `image` (named `imageName` in messages) and the settings, and prepares everything but the
// container. @return false with a message in `error`.
bool planCompletion(const std::vector<unsigned char>& image, const std::string& imageName,
                    const LauncherSettings& settings, CompletionPlan& plan, std::string& error);

// Adds the container's section for `containerLength` bytes and writes its place into the settings
// area. @return false when a launcher can't hold that much.
bool finishCompletion(CompletionPlan& plan, uint64_t containerLength, std::string& error);

// Zero bytes after a container of `length` bytes, up to the end of its section's data in the file.
size_t containerPadding(const CompletionPlan& plan, uint64_t length);

// The offset of the CheckSum field, which completing fills last.
size_t checksumOffset(const CompletionPlan& plan);

// A whole launcher in memory, from the image and the container's bytes.
bool completeImage(const std::vector<unsigned char>& image, const std::string& imageName,
                   const LauncherSettings& settings, const std::vector<unsigned char>& container,
                   std::vector<unsigned char>& launcher, std::string& error);

// Refuses an output that is a directory or the image itself, or whose directory doesn't exist.
bool checkOutputPath(const std::filesystem::path& output, const std::filesystem::path& imagePath,
                     std::string& error);

// Writes a launcher to `output`: under a temporary name in the same directory, renamed once it is
// complete. `writeContainer` writes the container to the stream it is given and returns its length,
// or false with a message. @return false with a message; nothing is left at `output` then.
using ContainerSource = std::function<bool(FILE* out, uint64_t& length, std::string& error)>;
bool writeLauncherFile(const std::filesystem::path& output, const std::filesystem::path& imagePath,
                       CompletionPlan& plan, const ContainerSource& writeContainer, std::string& error);
