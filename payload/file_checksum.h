#pragma once
#include <cstddef>
#include <cstdint>

// The checksum of the file at `path` as it is now: 0 when there is no readable file (missing, can't be
// opened, sized or mapped, or empty), otherwise its CRC-32 with 0 given as 1. Never changes the file.
uint32_t fileChecksum(const wchar_t* path);

// The same, read through `buffer` of `capacity` bytes, the caller's, so that several threads can ask at
// once.
uint32_t fileChecksumThrough(const wchar_t* path, unsigned char* buffer, size_t capacity);

// The same for a file open with read access (`file`, a HANDLE), from its current position, which must
// be its start; read through `buffer` of `capacity` bytes, the caller's, so that another thread can
// ask too.
uint32_t openFileChecksum(void* file, unsigned char* buffer, size_t capacity);
