// bench-decode-only.exe: the floors of a warm start, each timed alone. The launcher's own reader
// (payload/payload_stream.cpp) decodes the whole container, records and data in the launcher's chunk
// size, into nothing; the launcher's hash (payload/container_hash.cpp) goes over the container, from a
// mapping of its own whose pages come in as the hash reads them, and over the entries' table, put
// together from the records decoded; then the launcher's fileChecksum() takes the checksum of each
// entry's file in DIR, once, from paths composed before the clock starts (no directory walk, no
// decoding beside it). A warm start that decodes does the first and the last, interleaved; one that
// needn't decode the last two; neither does anything else it couldn't leave out but its two process
// starts. With DIR the checksum pass is then taken again on two threads, each file once, taken in
// container order, each thread reading through a buffer of its own (fileChecksumThrough()), as a
// launcher made with --parallel-unpack does.
//   bench-decode-only.exe CONTAINER [DIR]
// One line of key=value pairs: decode_seconds=, hash_seconds= and, with DIR, checksum_seconds= and
// matched= (entries whose file has the stored checksum), then checksum2_seconds= and matched2= on two
// threads, each timed alone (QueryPerformanceCounter).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "base/launcher_state.h"
#include "bench/windows/core_program.h"
#include "payload/container_hash.h"
#include "payload/entry_table.h"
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
    // The table as the command writes it (payload/entry_table.h), from the records as they are decoded.
    std::vector<unsigned char> table(kTableHeadBytes, 0);
    const auto append = [&table](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) table.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    const double start = secondsNow();
    if (!checkPayloadSignature()) fail(L"no container in", argv[1]);
    if (!openPayloadStream(payloadStream)) fail(L"can't allocate the reader for", argv[1]);
    size_t entries = 0;
    RecordHeader header;
    PayloadStatus status;
    while ((status = readRecordHeader(payloadStream, entryName, header)) == PayloadStatus::kRead) {
        ++entries;
        append(header.nameUnits, 2);
        for (size_t i = 0; i < header.nameUnits; ++i) append(static_cast<uint16_t>(entryName[i]), 2);
        append(header.size, 8);
        append(header.checksum, 4);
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
    for (int i = 0; i < 4; ++i) table[i] = static_cast<unsigned char>(entries >> (8 * i));
    // A mapping of its own: the decoding above brought in the pages of the first one.
    const PayloadBlob fresh = mapContainer(L"bench-decode-only", argv[1]);
    const double hashStart = secondsNow();
    const uint64_t hash = containerTableHash(fresh.start, fresh.length, table.data(), table.size());
    const double hashSeconds = secondsNow() - hashStart;
    printf("entries=%zu decode_seconds=%.6f hash_seconds=%.6f hash=%016llx", entries, decodeSeconds,
           hashSeconds, static_cast<unsigned long long>(hash));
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
