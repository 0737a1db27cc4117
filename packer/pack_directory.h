#pragma once
// Packing an application directory into a container: the main program first, then every other file in
// ascending order of its relative path's UTF-8 bytes ("/" between components).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/container_writer.h"

struct PackEntry {
    std::filesystem::path source;
    std::u16string name;  // entry name: UTF-16, "\" between components
    uint64_t size = 0;
};

struct PackOptions {
    std::filesystem::path appDir;
    std::string mainProgram;  // relative to appDir, "/" between components
    std::filesystem::path output;
    CompressionSettings compression;
    bool progress = false;  // a progress line on standard error while packing
};

struct PackSummary {
    uint64_t entries = 0;
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    double seconds = 0;
};

// Lists the files below `appDir` with the main program first. Follows symbolic links that stay inside
// the directory. @return false with a message naming the offending file in `error`.
bool collectEntries(const std::filesystem::path& appDir, const std::string& mainProgram,
                    std::vector<PackEntry>& entries, std::string& error);

// Writes the container for `entries` to `out`, with a progress line on standard error when
// `showProgress`. @return false with a message in `error`.
bool writeContainer(const std::vector<PackEntry>& entries, const CompressionSettings& compression,
                    bool showProgress, FILE* out, PackSummary& summary, std::string& error);

// Writes the container for `entries` to options.output, through a temporary file that is renamed
// only once the container is complete. @return false with a message in `error`; no output is left then.
bool writeContainerFile(const std::vector<PackEntry>& entries, const PackOptions& options,
                        PackSummary& summary, std::string& error);

// CRC-32 of a file's content as the container stores it (0 given as 1). @return false when unreadable.
bool storedFileChecksum(const std::filesystem::path& path, uint32_t& checksum, std::string& error);
