#pragma once
// The resources of a launcher, written as the resource compiler writes them from the launcher's
// resource script: the icon images and their group, the version resource and the manifest, all in
// language 0x409 (US English), and the resource section (.rsrc) that holds them.
//
// A resource section: a directory table of types, one of names per type, one of languages per name
// (16-byte tables, each followed by 8-byte entries: an ID and an offset, the high bit set for a
// table), 16-byte data entries (the data's RVA and size), then the data, each at a multiple of 8.

#include <cstdint>
#include <string>
#include <vector>

#include "packer/icon_file.h"

constexpr uint16_t kResourceTypeIcon = 3;
constexpr uint16_t kResourceTypeGroupIcon = 14;
constexpr uint16_t kResourceTypeVersion = 16;
constexpr uint16_t kResourceTypeManifest = 24;
constexpr uint16_t kResourceLanguageUsEnglish = 0x409;

struct ResourceEntry {
    uint16_t type = 0;
    uint16_t name = 0;
    uint16_t language = kResourceLanguageUsEnglish;
    std::vector<unsigned char> data;
};

struct VersionTexts {
    std::u16string company;
    std::u16string product;
    std::u16string version;    // four numbers from 0 to 65535 with dots between them
    uint16_t numbers[4] = {};  // the same numbers
};

// VS_VERSIONINFO with the fixed numbers from the version text and the five strings.
std::vector<unsigned char> versionResource(const VersionTexts& texts);

// GRPICONDIR: the icon images' descriptions, naming them by their IDs, 1 to N.
std::vector<unsigned char> iconGroupResource(const std::vector<IconImage>& icons);

// Every resource of a launcher, in the order of the resource section.
std::vector<ResourceEntry> launcherResources(const std::vector<IconImage>& icons, const VersionTexts& texts,
                                             const std::vector<unsigned char>& manifest);

// The bytes of a resource section that starts at `rva`, for entries ordered by type, then name, then
// language (IDs only).
std::vector<unsigned char> resourceSection(const std::vector<ResourceEntry>& entries, uint32_t rva);
