#pragma once
// The launcher image's load configuration: the structure Windows reads through data directory 10 of a
// PE32+ image (IMAGE_LOAD_CONFIG_DIRECTORY64), here only as far as its DependentLoadFlags and the four
// fields after them, 112 bytes: the size of the structure's first version, which every x64 loader
// accepts. Its one field that isn't zero (beside the size) tells the loader where to find the
// dependencies of the DLLs the image imports: in the system directory alone (Windows 10 1607 and later
// read it). Platform-free: the launcher image defines it as _load_config_used, and the build's
// tarvos-finish-image, which points data directory 10 at it (GNU ld 2.40 doesn't), looks for it.
//
//   offset  size  field
//   0       4     Size: 112
//   4       74    time stamp, versions, global flags, thresholds, affinity, heap flags, CSD version: 0
//   78      2     DependentLoadFlags: LOAD_LIBRARY_SEARCH_SYSTEM32
//   80      32    edit list, security cookie, SEH table and count: 0 (the C runtime sets its own cookie)

#include <cstddef>
#include <cstdint>

struct LoadConfiguration {
    uint32_t size;
    uint32_t timeDateStamp;
    uint16_t majorVersion;
    uint16_t minorVersion;
    uint32_t globalFlagsClear;
    uint32_t globalFlagsSet;
    uint32_t criticalSectionDefaultTimeout;
    uint64_t deCommitFreeBlockThreshold;
    uint64_t deCommitTotalFreeThreshold;
    uint64_t lockPrefixTable;
    uint64_t maximumAllocationSize;
    uint64_t virtualMemoryThreshold;
    uint64_t processAffinityMask;
    uint32_t processHeapFlags;
    uint16_t csdVersion;
    uint16_t dependentLoadFlags;
    uint64_t editList;
    uint64_t securityCookie;
    uint64_t seHandlerTable;
    uint64_t seHandlerCount;
};

constexpr size_t kLoadConfigurationSize = 112;
constexpr size_t kDependentLoadFlagsOffset = 78;
constexpr uint16_t kLoadLibrarySearchSystem32 = 0x800;
constexpr size_t kLoadConfigurationDirectoryIndex = 10;
static_assert(sizeof(LoadConfiguration) == kLoadConfigurationSize &&
                  offsetof(LoadConfiguration, dependentLoadFlags) == kDependentLoadFlagsOffset,
              "the drawing above");

// The launcher image's: every field zero but these two.
constexpr LoadConfiguration kLauncherLoadConfiguration = {
    kLoadConfigurationSize, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kLoadLibrarySearchSystem32, 0, 0, 0, 0};
