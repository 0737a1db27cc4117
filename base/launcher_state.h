#pragma once
// Process-wide state of the launcher: created at start-up, alive until exit, one instance each.

#include "base/capacities.h"

extern wchar_t extractionDirectory[kPathCapacity];  // resolved extraction directory, a full path
extern wchar_t programPath[kPathCapacity];          // target path of the first entry; empty until seen
extern wchar_t entryName[kNameCapacity];            // name of the entry being unpacked
extern wchar_t targetPath[kPathCapacity];           // extraction path of the entry being unpacked
extern unsigned char writeChunk[kWriteChunkSize];   // data on its way from the container to a file
extern wchar_t childCommandLine[kCommandLineCapacity];
