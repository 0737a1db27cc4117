#pragma once
// The settings area of the launcher image: where the command that completes an image writes the
// settings that differ between launchers (the container's place, the directory template, the version
// resource's texts). The image is built with the marker followed by zeros; the command finds the
// marker exactly once in the image file and writes the fields behind it. Platform-free: shared by
// the launcher, which reads the area, and the packer, which writes it.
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
//   20664                 end; every unit after a text's terminator stays zero

#include <cstddef>
#include <cstdint>

constexpr char kSettingsMarker[32] = "TARVOS-ONEFILE settings area v2";
constexpr size_t kSettingsMarkerSize = sizeof kSettingsMarker;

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
constexpr size_t kSettingsAreaSize = kSettingsRemoveAfterDaysOffset + 4;
static_assert(kSettingsCompanyOffset == 16432 && kSettingsRemoveAfterDaysOffset == 20660 &&
                  kSettingsAreaSize == 20664,
              "the drawing above");

// The features field's bits: behaviour beyond unpacking and starting the application, each a build
// setting that is off unless asked for.
constexpr uint32_t kFeatureProgressWindow = 1u << 0;
constexpr uint32_t kFeatureFailureDialog = 1u << 1;
constexpr uint32_t kFeatureRemoveUnused = 1u << 2;
// Unpacking on two writer threads beside the decoding one (payload/parallel_unpack.h).
constexpr uint32_t kFeatureParallelUnpack = 1u << 3;
