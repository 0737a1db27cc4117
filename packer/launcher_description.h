#pragma once
// What the command makes, read and checked once: a request holds the command line's texts as they are,
// a description everything they lead to (the settings in the launcher's own forms, the image, the
// entries, the output), with nothing left to check. Writing a description (make_launcher.h) then only
// writes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/check_settings.h"
#include "packer/complete_image.h"
#include "packer/container_writer.h"
#include "packer/messages.h"
#include "packer/pack_directory.h"

// The launcher image of an installed package, from the command's own directory.
constexpr const char* kImageBesideCommand = "../share/tarvos-onefile/tarvos-launcher-image.exe";

// The container's source: a directory's files, or a container file taken as it is.
struct ContainerInput {
    std::vector<PackEntry> entries;
    CompressionSettings compression;
    std::filesystem::path file;  // not empty: this file instead of the entries
};

struct MakeRequest {
    SettingsRequest settings;
    std::string appDir;       // with mainProgram; or
    std::string container;    // a container file
    std::string mainProgram;  // as typed: "/" or "\" between components
    std::string output;
    std::string image;  // empty: the image installed beside the command
    CompressionSettings compression;
    bool force = false;  // replace an existing output that is not a launcher
};

struct LauncherDescription {
    LauncherSettings settings;
    LauncherImage image;
    ContainerInput container;
    std::filesystem::path output;
};

// @return false with every reason in `failure`.
bool describeLauncher(const MakeRequest& request, LauncherDescription& description, Failure& failure);

struct PackRequest {
    std::string appDir;
    std::string mainProgram;
    std::string output;
    CompressionSettings compression;
    bool force = false;  // replace an existing output that is not a container
};

struct ContainerDescription {
    ContainerInput container;
    std::filesystem::path output;
};

// @return false with every reason in `failure`.
bool describeContainer(const PackRequest& request, ContainerDescription& description, Failure& failure);
