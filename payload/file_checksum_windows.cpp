#include <windows.h>
#include <zlib.h>

#include "base/unique_handle.h"
#include "payload/container_format.h"
#include "payload/file_checksum.h"

uint32_t fileChecksum(const wchar_t* path) {
    // Sharing everything: a file another process has open for writing can still be compared.
    UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 0;
    // Only the low part of the size: a file of 4 GiB or more is compared by its first (size mod 2^32)
    // bytes, as the container's writer does for the same content.
    const DWORD size = GetFileSize(file.get(), nullptr);
    if (size == INVALID_FILE_SIZE) return 0;
    // Fails for an empty file, which therefore checks as 0.
    UniqueKernelHandle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping) return 0;
    UniqueView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    if (!view) return 0;
    const uLong crc = crc32(0L, static_cast<const Bytef*>(view.get()), size);
    return storedChecksum(static_cast<uint32_t>(crc));
}
