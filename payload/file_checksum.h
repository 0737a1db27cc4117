#pragma once
#include <cstdint>

// The checksum of the file at `path` as it is now: 0 when there is no readable file (missing, can't be
// opened, sized or mapped, or empty), otherwise its CRC-32 with 0 given as 1. Never changes the file.
uint32_t fileChecksum(const wchar_t* path);
