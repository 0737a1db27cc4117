#pragma once
// Packing an application directory into a container: the main program first, then every other file in
// ascending order of its relative path's UTF-8 bytes ("/" between components).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/container_writer.h"
#include "packer/messages.h"

struct PackEntry {
    std::filesystem::path source;
    std::u16string name;  // entry name: UTF-16, "\" between components
    uint64_t size = 0;
};

struct PackSummary {
    uint64_t entries = 0;
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    double seconds = 0;
};

// The most refused files one run names; the rest are counted.
constexpr size_t kMaxNamedRefusals = 20;

// Lists the files below `appDir` (an existing directory) with the main program `mainName` (an entry
// name) first. Every name counts for the final path it leads to: links (symbolic links, junctions)
// that stay inside are followed; one that leads out, nowhere or around in a loop is refused. Every
// file that can't be packed is named, up to kMaxNamedRefusals. @return false with them in `failure`.
bool collectEntries(const std::filesystem::path& appDir, const std::u16string& mainName,
                    std::vector<PackEntry>& entries, Failure& failure);

// Writes the container for `entries` to `out` (named `outName` in messages), with a progress line on
// standard error when `showProgress`. @return false with a message in `failure`.
bool writeContainer(const std::vector<PackEntry>& entries, const CompressionSettings& compression,
                    bool showProgress, FILE* out, const std::string& outName, PackSummary& summary,
                    Failure& failure);

// CRC-32 of a file's content as the container stores it (0 given as 1). @return false when unreadable,
// with the system's reason in `why`.
bool storedFileChecksum(const std::filesystem::path& path, uint32_t& checksum, std::string& why);
