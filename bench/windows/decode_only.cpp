// bench-decode-only.exe: the floors of a warm start, each timed alone. The launcher's own reader
// (payload/payload_stream.cpp) decodes the whole container, records and data in the launcher's chunk
// size, into nothing; then the launcher's fileChecksum() takes the checksum of each entry's file in
// DIR, once, from paths composed before the clock starts (no directory walk, no decoding beside it).
// A warm start does both, interleaved, and nothing else that it couldn't leave out but its two process
// starts. With DIR the checksum pass is then taken again on two threads, each file once, taken in
// container order, each thread reading through a buffer of its own (fileChecksumThrough()), as a
// launcher made with --parallel-unpack does.
//   bench-decode-only.exe CONTAINER [DIR]
// One line of key=value pairs: decode_seconds= and, with DIR, checksum_seconds= and matched= (entries
// whose file has the stored checksum), then checksum2_seconds= and matched2= on two threads, each timed
// alone (QueryPerformanceCounter).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "base/launcher_state.h"
#include "bench/windows/core_program.h"
#include "payload/file_checksum.h"
#include "payload/payload_stream.h"

namespace {
[[noreturn]] void fail(const wchar_t* what, const wchar_t* path) {
    failOn(L"bench-decode-only", what, path);
}

// The checksum pass on two threads. @return the entries whose file has the stored checksum.
size_t checkOnTwoThreads(const std::vector<std::wstring>& paths, const std::vector<uint32_t>& stored) {
    std::atomic<size_t> next{0};
    std::atomic<size_t> matched{0};
    std::thread threads[2];
    for (std::thread& thread : threads) {
        thread = std::thread([&] {
            std::vector<unsigned char> buffer(65536);
            for (size_t at = next++; at < paths.size(); at = next++) {
                if (fileChecksumThrough(paths[at].c_str(), buffer.data(), buffer.size()) == stored[at])
                    ++matched;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    return matched;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 3) {
        fwprintf(stderr, L"usage: bench-decode-only.exe CONTAINER [DIR]\n");
        return 2;
    }
    payloadBlob = mapContainer(L"bench-decode-only", argv[1]);
    std::vector<std::wstring> paths;
    std::vector<uint32_t> stored;
    const double start = secondsNow();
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
    const double decodeSeconds = secondsNow() - start;
    printf("entries=%zu decode_seconds=%.6f", entries, decodeSeconds);
    if (argc == 3) {
        size_t matched = 0;
        const double checksumStart = secondsNow();
        for (size_t i = 0; i < paths.size(); ++i) {
            if (fileChecksum(paths[i].c_str()) == stored[i]) ++matched;
        }
        printf(" matched=%zu checksum_seconds=%.6f", matched, secondsNow() - checksumStart);
        const double parallelStart = secondsNow();
        const size_t matchedOnTwo = checkOnTwoThreads(paths, stored);
        printf(" matched2=%zu checksum2_seconds=%.6f", matchedOnTwo, secondsNow() - parallelStart);
    }
    printf("\n");
    return 0;
}
