#include <windows.h>
#include <zlib.h>

#include "base/unique_handle.h"
#include "payload/container_format.h"
#include "payload/file_checksum.h"

// Big enough that a large file costs few reads, small beside the decoder's window.
static unsigned char checksumBuffer[65536];

// The checksum through a mapping of the whole file, for a file that reading refuses: a mapped view is
// not subject to byte-range locks, so a file another process has locked still compares as before.
static uint32_t mappedChecksum(HANDLE file, DWORD size) {
    // Fails for an empty file, which therefore checks as 0.
    UniqueKernelHandle mapping(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping) return 0;
    UniqueView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    if (!view) return 0;
    const uLong crc = crc32(0L, static_cast<const Bytef*>(view.get()), size);
    return storedChecksum(static_cast<uint32_t>(crc));
}

uint32_t openFileChecksum(void* file, unsigned char* buffer, size_t capacity) {
    // Only the low part of the size counts: a file of 4 GiB or more is compared by its first
    // (size mod 2^32) bytes, as the container's writer does for the same content. A low part of all
    // ones is taken as the failure it usually is.
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    if (size == INVALID_FILE_SIZE) return 0;
    // An empty file has no mapping and checks as 0; a non-empty multiple of 4 GiB checks as no bytes.
    if (size == 0 && high == 0) return 0;
    // Reading costs fewer system calls per file than mapping, which matters for many small files.
    uLong crc = crc32(0L, Z_NULL, 0);
    for (DWORD left = size; left > 0;) {
        const DWORD want = left < capacity ? left : static_cast<DWORD>(capacity);
        DWORD got = 0;
        if (!ReadFile(file, buffer, want, &got, nullptr)) return mappedChecksum(file, size);
        if (got == 0) return 0;  // cut short while being read: a file in change matches nothing
        crc = crc32(crc, buffer, got);
        left -= got;
    }
    return storedChecksum(static_cast<uint32_t>(crc));
}

uint32_t fileChecksumThrough(const wchar_t* path, unsigned char* buffer, size_t capacity) {
    // Sharing everything: a file another process has open for writing can still be compared.
    UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 0;
    return openFileChecksum(file.get(), buffer, capacity);
}

uint32_t fileChecksum(const wchar_t* path) {
    return fileChecksumThrough(path, checksumBuffer, sizeof checksumBuffer);
}
