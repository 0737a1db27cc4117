#pragma once
// The launcher's fixed capacities, in UTF-16 units including the terminator unless said otherwise.
// A limit stated elsewhere as a maximum length is tied to its buffer with a static_assert.

#include <cstddef>

constexpr size_t kPathCapacity = 4096;
constexpr size_t kLauncherPathCapacity = 4097;
constexpr size_t kNameCapacity = 1024;
constexpr size_t kCommandLineCapacity = 32768;
constexpr size_t kEnvironmentNameCapacity = 40;
constexpr size_t kEnvironmentValueCapacity = 32768;
constexpr size_t kNumberTextCapacity = 128;
constexpr size_t kKnownDirectoryCapacity = 1024;  // directories remembered as existing, a count
constexpr size_t kWriteChunkSize = 32768;         // bytes

// The longest entry name, in units, as the container allows it and entryName holds it.
constexpr size_t kMaxNameUnits = kNameCapacity - 1;
// The longest path a template may expand to, as the packer's check states it.
constexpr size_t kMaxPathUnits = kPathCapacity - 1;
