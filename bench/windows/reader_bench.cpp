// bench-reader.exe: the launcher's own reader and checksum code (tarvos_core) under Wine, without the
// launcher's process start, child or file writes: it shows what Wine and the Windows build of zstd and
// zlib cost next to the same work done natively (tarvos-bench-reader).
//   bench-reader.exe decode CONTAINER        decodes every record and all data, writes nothing
//   bench-reader.exe crc DIR                 fileChecksum() of every file below DIR
//   bench-reader.exe verify CONTAINER DIR    decode plus fileChecksum() of each entry's file in DIR:
//                                            a warm start's work
//   bench-reader.exe unpack CONTAINER DIR    the launcher's own unpacking loop (extractEntry) into DIR:
//                                            a cold or warm start without process start and child
//   bench-reader.exe crc-map DIR             the same checksums through a mapping of each file, as
//                                            fileChecksum() took them before it read through a buffer
//   bench-reader.exe verify-map CONTAINER DIR    verify with those mapped checksums
//   bench-reader.exe probe DIR               per file below DIR: open and close it, then try to open a
//                                            name beside it that doesn't exist (what fileChecksum()
//                                            costs on a cold start before a file is written)
//   bench-reader.exe expand TEMPLATE COUNT   expandPathTemplate() of TEMPLATE into a path buffer, COUNT
//                                            times: what a start's extraction directory costs
// One line of key=value pairs; seconds= is the work alone (QueryPerformanceCounter).
#include <windows.h>
// after windows.h
#include <psapi.h>
#include <zlib.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "base/launcher_state.h"
#include "base/unique_handle.h"
#include "base/wide_text.h"
#include "bench/windows/core_program.h"
#include "launcher/extraction_directory.h"
#include "payload/container_format.h"
#include "payload/extract_entry.h"
#include "payload/file_checksum.h"
#include "payload/payload_stream.h"
#include "templates/expand_template.h"

static unsigned long long peakWorkingSetKib() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize / 1024;
}

[[noreturn]] static void fail(const wchar_t* what, const wchar_t* path) {
    failOn(L"bench-reader", what, path);
}

// The checksum as fileChecksum() took it before it read files through a buffer: open, size, map the
// whole file, view, unmap, close. The same value for every file, to weigh what reading saves.
static uint32_t mappedChecksum(const wchar_t* path) {
    UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 0;
    const DWORD size = GetFileSize(file.get(), nullptr);
    if (size == INVALID_FILE_SIZE) return 0;
    UniqueKernelHandle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping) return 0;
    UniqueView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    if (!view) return 0;
    return storedChecksum(static_cast<uint32_t>(crc32(0L, static_cast<const Bytef*>(view.get()), size)));
}

static int runDecode(const wchar_t* containerPath, const wchar_t* directory, bool byMapping) {
    payloadBlob = mapContainer(L"bench-reader", containerPath);
    const double start = secondsNow();
    if (!checkPayloadSignature()) fail(L"no container in", containerPath);
    if (!openPayloadStream(payloadStream)) fail(L"can't allocate the reader for", containerPath);
    unsigned long long entries = 0, bytes = 0, matched = 0;
    std::wstring path;
    RecordHeader header;
    PayloadStatus status;
    while ((status = readRecordHeader(payloadStream, entryName, header)) == PayloadStatus::kRead) {
        if (directory != nullptr) {
            path.assign(directory).append(L"\\").append(entryName);
            if ((byMapping ? mappedChecksum(path.c_str()) : fileChecksum(path.c_str())) == header.checksum)
                ++matched;
        }
        ++entries;
        bytes += header.size;
        status = readRecordData(payloadStream, header.size, writeChunk, kWriteChunkSize, nullptr, nullptr);
        if (status != PayloadStatus::kRead) break;
    }
    if (status != PayloadStatus::kEnd) fail(L"damaged container in", containerPath);
    closePayloadStream(payloadStream);
    const double seconds = secondsNow() - start;
    printf("entries=%llu bytes=%llu matched=%llu seconds=%.6f peak_ws_kib=%llu\n", entries, bytes, matched,
           seconds, peakWorkingSetKib());
    return 0;
}

static int runUnpack(const wchar_t* containerPath, const wchar_t* directory) {
    payloadBlob = mapContainer(L"bench-reader", containerPath);
    const double start = secondsNow();
    // As the launcher's main sequence does after expanding its template.
    copyText(extractionDirectory, kPathCapacity, directory);
    makeFullPath();
    if (!checkPayloadSignature()) fail(L"no container in", containerPath);
    if (!openPayloadStream(payloadStream)) fail(L"can't allocate the reader for", containerPath);
    unsigned long long entries = 0;
    RecordHeader header;
    while (readEntryHeader(header)) {
        extractEntry(header, nullptr);
        ++entries;
    }
    closePayloadStream(payloadStream);
    const double seconds = secondsNow() - start;
    printf("entries=%llu seconds=%.6f peak_ws_kib=%llu\n", entries, seconds, peakWorkingSetKib());
    return 0;
}

static unsigned long long crcFiles = 0, crcBytes = 0;
static uint32_t crcMix = 0;
static bool crcByMapping = false;

static void checksumTree(const std::wstring& directory) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = directory + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            checksumTree(path);
        } else {
            crcMix ^= crcByMapping ? mappedChecksum(path.c_str()) : fileChecksum(path.c_str());
            ++crcFiles;
            crcBytes += found.nFileSizeLow | static_cast<unsigned long long>(found.nFileSizeHigh) << 32;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

static std::vector<std::wstring> probeFiles;

static void listTree(const std::wstring& directory) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            listTree(directory + L"\\" + name);
        } else {
            probeFiles.push_back(directory + L"\\" + name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

static int runProbe(const wchar_t* directory) {
    listTree(directory);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    double start = secondsNow();
    size_t opened = 0;
    for (const std::wstring& path : probeFiles) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            ++opened;
            CloseHandle(file);
        }
    }
    const double openSeconds = secondsNow() - start;
    start = secondsNow();
    size_t missing = 0;
    for (const std::wstring& path : probeFiles) {
        const std::wstring absent = path + L".absent";
        HANDLE file = CreateFileW(absent.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            ++missing;
        } else {
            CloseHandle(file);
        }
    }
    const double missingSeconds = secondsNow() - start;
    printf("files=%zu opened=%zu missing=%zu open_seconds=%.6f missing_seconds=%.6f seconds=%.6f\n",
           probeFiles.size(), opened, missing, openSeconds, missingSeconds, openSeconds + missingSeconds);
    return 0;
}

static int runCrc(const wchar_t* directory) {
    const double start = secondsNow();
    checksumTree(directory);
    const double seconds = secondsNow() - start;
    printf("files=%llu bytes=%llu mix=%08x seconds=%.6f peak_ws_kib=%llu\n", crcFiles, crcBytes, crcMix,
           seconds, peakWorkingSetKib());
    return 0;
}

static int runExpand(const wchar_t* templateText, const wchar_t* countText) {
    const unsigned long count = wcstoul(countText, nullptr, 10);
    unsigned long expanded = 0;
    const double start = secondsNow();
    for (unsigned long i = 0; i < count; ++i) {
        if (expandPathTemplate(extractionDirectory, templateText, kPathCapacity, kBenchTexts)) ++expanded;
    }
    const double seconds = secondsNow() - start;
    printf("count=%lu expanded=%lu length=%zu seconds=%.6f ns_each=%.1f\n", count, expanded,
           textLength(extractionDirectory), seconds, count != 0 ? seconds * 1e9 / double(count) : 0.0);
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"decode" && argc == 3) return runDecode(argv[2], nullptr, false);
    if (mode == L"verify" && argc == 4) return runDecode(argv[2], argv[3], false);
    if (mode == L"verify-map" && argc == 4) return runDecode(argv[2], argv[3], true);
    if (mode == L"unpack" && argc == 4) return runUnpack(argv[2], argv[3]);
    if (mode == L"probe" && argc == 3) return runProbe(argv[2]);
    if (mode == L"crc" && argc == 3) return runCrc(argv[2]);
    if (mode == L"expand" && argc == 4) return runExpand(argv[2], argv[3]);
    if (mode == L"crc-map" && argc == 3) {
        crcByMapping = true;
        return runCrc(argv[2]);
    }
    fwprintf(stderr,
             L"usage: bench-reader.exe decode CONTAINER | verify CONTAINER DIR | unpack CONTAINER DIR | crc "
             L"DIR |\n       crc-map DIR | verify-map CONTAINER DIR | probe DIR | expand TEMPLATE COUNT\n");
    return 2;
}
