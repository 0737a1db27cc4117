/*
 * Defines the launcher's shared buffers, zeroed at start, so the texts begin empty.
 */
#include "base/launcher_state.h"

wchar_t extractionDirectory[kPathCapacity];
wchar_t programPath[kPathCapacity];
wchar_t entryName[kNameCapacity];
wchar_t targetPath[kPathCapacity];
unsigned char writeChunk[kWriteChunkSize];
wchar_t childCommandLine[kCommandLineCapacity];
