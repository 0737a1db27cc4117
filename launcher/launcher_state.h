#pragma once
// Process-wide state of the launcher: created at start-up, alive until exit, one instance each.
// Capacities count UTF-16 units including the terminator.

#include <cstddef>

constexpr size_t kPathCapacity = 4096;
constexpr size_t kLauncherPathCapacity = 4097;
constexpr size_t kNameCapacity = 1024;
constexpr size_t kCommandLineCapacity = 32768;
constexpr size_t kEnvironmentNameCapacity = 40;
constexpr size_t kEnvironmentValueCapacity = 32768;
constexpr size_t kNumberTextCapacity = 128;
constexpr size_t kWriteChunkSize = 32768;

extern wchar_t extractionDirectory[kPathCapacity];  // resolved extraction directory, a full path
extern wchar_t programPath[kPathCapacity];          // target path of the first entry; empty until seen
extern wchar_t entryName[kNameCapacity];            // name of the entry being unpacked
extern wchar_t targetPath[kPathCapacity];           // extraction path of the entry being unpacked
extern unsigned char writeChunk[kWriteChunkSize];   // data on its way from the container to a file
extern wchar_t childCommandLine[kCommandLineCapacity];
