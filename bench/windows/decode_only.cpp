// bench-decode-only.exe: the floors of a warm start, each timed alone. The launcher's own reader
// (payload/payload_stream.cpp) decodes the whole container, records and data in the launcher's chunk
// size, into nothing; then the launcher's fileChecksum() takes the checksum of each entry's file in
// DIR, once, from paths composed before the clock starts (no directory walk, no decoding beside it).
// A warm start does both, interleaved, and nothing else that it couldn't leave out but its two process
// starts.
//   bench-decode-only.exe CONTAINER [DIR]
// One line of key=value pairs: decode_seconds= and, with DIR, checksum_seconds= and matched= (entries
// whose file has the stored checksum), each timed alone (QueryPerformanceCounter).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "base/launcher_state.h"
#include "payload/file_checksum.h"
#include "payload/payload_stream.h"

// The core's template code refers to a launcher's build settings; nothing here expands a template.
const wchar_t* const extractionDirectoryTemplate = L"{PROGRAM_DIR}\\cache";
const wchar_t* const companyName = L"Tarvos Bench";
const wchar_t* const productName = L"Tarvos Bench Corpus";
const wchar_t* const versionText = L"1.0.0.0";
uint32_t buildFeatures() {
    return 0;
}
uint32_t removeUnusedAfterDays() {
    return 0;
}

namespace {
double now() {
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return double(count.QuadPart) / double(frequency.QuadPart);
}

[[noreturn]] void fail(const wchar_t* what, const wchar_t* path) {
    fwprintf(stderr, L"bench-decode-only: %ls %ls (error %lu)\n", what, path, GetLastError());
    exit(1);
}

// Mapped as the launcher's image holds its container: pages come in as the decoder reads them.
PayloadBlob mapContainer(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail(L"can't open", path);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) fail(L"can't size", path);
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) fail(L"can't map", path);
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) fail(L"can't map", path);
    CloseHandle(mapping);
    CloseHandle(file);
    return PayloadBlob{static_cast<const unsigned char*>(view), static_cast<uint64_t>(size.QuadPart)};
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 3) {
        fwprintf(stderr, L"usage: bench-decode-only.exe CONTAINER [DIR]\n");
        return 2;
    }
    payloadBlob = mapContainer(argv[1]);
    std::vector<std::wstring> paths;
    std::vector<uint32_t> stored;
    const double start = now();
    if (!checkPayloadSignature()) fail(L"no container in", argv[1]);
    if (!openPayloadStream(payloadStream)) fail(L"can't allocate the reader for", argv[1]);
    size_t entries = 0;
    RecordHeader header;
    PayloadStatus status;
    while ((status = readRecordHeader(payloadStream, entryName, header)) == PayloadStatus::kRead) {
        ++entries;
        if (argc == 3) {
            paths.push_back(std::wstring(argv[2]) + L"\\" + entryName);
            stored.push_back(header.checksum);
        }
        status = readRecordData(payloadStream, header.size, writeChunk, kWriteChunkSize, nullptr, nullptr);
        if (status != PayloadStatus::kRead) break;
    }
    if (status != PayloadStatus::kEnd) fail(L"damaged container in", argv[1]);
    closePayloadStream(payloadStream);
    const double decodeSeconds = now() - start;
    printf("entries=%zu decode_seconds=%.6f", entries, decodeSeconds);
    if (argc == 3) {
        size_t matched = 0;
        const double checksumStart = now();
        for (size_t i = 0; i < paths.size(); ++i) {
            if (fileChecksum(paths[i].c_str()) == stored[i]) ++matched;
        }
        printf(" matched=%zu checksum_seconds=%.6f", matched, now() - checksumStart);
    }
    printf("\n");
    return 0;
}
