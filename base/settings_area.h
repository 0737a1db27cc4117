#pragma once
// The settings area of the launcher image: where the command that completes an image writes the
// settings that differ between launchers (the container's place, the directory template, the version
// resource's texts, the entries' table). The image is built with the marker followed by zeros; the
// command finds the marker exactly once in the image file and writes the fields behind it.
// Platform-free: shared by the launcher, which reads the area, and the packer, which writes it.
//
//   offset  size          field
//   0       32            marker, kSettingsMarker (kept as it is)
//   32      4             RVA of the container's first byte (0: no container)
//   36      4             features: bits of optional behaviour (kFeature...), 0 when none is asked for
//   40      8             the container's length in bytes, little-endian
//   48      2 * 8192      extraction directory template, UTF-16LE, ended by U+0000
//   16432   2 * 1025      company name
//   18482   2 * 1025      product name
//   20532   2 * 64        version text
//   20660   4             days after which unused versions are removed (with kFeatureRemoveUnused)
//   20664   4             RVA of the entries' table (payload/entry_table.h); 0: none
//   20668   4             the table's length in bytes
//   20672   8             XXH64 of the container's bytes followed by the table's (payload/container_hash.h)
//   20680                 end; every unit after a text's terminator stays zero
//
// All numbers are little-endian. Version 2 of the area (kSettingsMarkerV2, tarvos-onefile 1.0.0 and
// the images made until the table came) ends at 20664, before the table's fields: the command still
// completes, lists and checks launchers of such images, without a table.

#include <cstddef>
#include <cstdint>

constexpr char kSettingsMarker[32] = "TARVOS-ONEFILE settings area v3";
constexpr char kSettingsMarkerV2[32] = "TARVOS-ONEFILE settings area v2";
constexpr size_t kSettingsMarkerSize = sizeof kSettingsMarker;
static_assert(sizeof kSettingsMarkerV2 == kSettingsMarkerSize, "one marker size for every version");

// Capacities in UTF-16 units, terminator included: the largest values the command accepts, plus one.
// A template may hold a path's 4095 units of fixed text and variables besides (a launcher in the root
// of a drive turns "{PROGRAM_DIR}" into two units), so it gets twice a path's room.
constexpr size_t kTemplateSettingUnits = 8192;
constexpr size_t kCompanySettingUnits = 1025;
constexpr size_t kProductSettingUnits = 1025;
constexpr size_t kVersionSettingUnits = 64;

constexpr size_t kSettingsContainerRvaOffset = 32;
constexpr size_t kSettingsFeaturesOffset = 36;
constexpr size_t kSettingsContainerLengthOffset = 40;
constexpr size_t kSettingsTemplateOffset = 48;
constexpr size_t kSettingsCompanyOffset = kSettingsTemplateOffset + 2 * kTemplateSettingUnits;
constexpr size_t kSettingsProductOffset = kSettingsCompanyOffset + 2 * kCompanySettingUnits;
constexpr size_t kSettingsVersionOffset = kSettingsProductOffset + 2 * kProductSettingUnits;
constexpr size_t kSettingsRemoveAfterDaysOffset = kSettingsVersionOffset + 2 * kVersionSettingUnits;
constexpr size_t kSettingsAreaSizeV2 = kSettingsRemoveAfterDaysOffset + 4;
constexpr size_t kSettingsTableRvaOffset = kSettingsAreaSizeV2;
constexpr size_t kSettingsTableLengthOffset = kSettingsTableRvaOffset + 4;
constexpr size_t kSettingsHashOffset = kSettingsTableLengthOffset + 4;
constexpr size_t kSettingsAreaSize = kSettingsHashOffset + 8;
static_assert(kSettingsCompanyOffset == 16432 && kSettingsRemoveAfterDaysOffset == 20660 &&
                  kSettingsTableRvaOffset == 20664 && kSettingsHashOffset == 20672 &&
                  kSettingsAreaSize == 20680,
              "the drawing above");
static_assert(kSettingsHashOffset % 8 == 0, "the hash on its own 8 bytes");

// The features field's bits: behaviour beyond unpacking and starting the application, each a build
// setting that is off unless asked for.
constexpr uint32_t kFeatureProgressWindow = 1u << 0;
constexpr uint32_t kFeatureFailureDialog = 1u << 1;
constexpr uint32_t kFeatureRemoveUnused = 1u << 2;
// Unpacking on two writer threads beside the decoding one (payload/parallel_unpack.h).
constexpr uint32_t kFeatureParallelUnpack = 1u << 3;
// A file whose size and last-write time are what this launcher recorded when it last wrote or checked
// it is not read again (payload/quick_check.h). Needs the entries' table.
constexpr uint32_t kFeatureQuickCheck = 1u << 4;
