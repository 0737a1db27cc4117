#pragma once
// This launcher's settings, as the command that made it wrote them into its image's settings area
// (base/settings_area.h): read once, at start-up, into one description that the main sequence hands on,
// each subsystem getting what it needs.

#include <cstdint>

#include "payload/payload_stream.h"
#include "templates/expand_template.h"

struct LauncherSettings {
    const wchar_t* directoryTemplate;
    TemplateTexts texts;   // company, product, version
    uint32_t features;     // kFeature... of base/settings_area.h
    uint32_t removalDays;  // with kFeatureRemoveUnused
    // The container and the entries' table the command attached to the image: a zero length when there
    // is none or the area points outside the image. The hash is the command's, of the two together
    // (payload/container_hash.h).
    PayloadBlob container;
    PayloadBlob entryTable;
    uint64_t containerHash;
    // The checksum in the image's headers, which the command computed over the whole file: with the
    // container's length, what tells this launcher's container from another's.
    uint32_t imageChecksum;
};

// The settings of the running image.
LauncherSettings readLauncherSettings();
