// bench-write-only.exe: the floor of a cold start's writing. It makes the directories and writes the
// files of a container into a fresh directory, from memory and without decoding: the container is
// decoded first, with the launcher's own reader, into one buffer, and every path is composed, before
// the clock starts. What is timed is what any unpacker must do to leave the same files: one
// CreateDirectoryW per directory, and per file CreateFileW as the launcher opens it, one WriteFile of
// the whole content and CloseHandle. No checksum, no probe, no chunks.
// With THREADS (2 for the floor of a parallel unpack), that many threads write the files, taking them in
// container order, while this one makes the directories in order ahead of them, as a launcher made with
// --parallel-unpack does: a file waits for the directories before it.
//   bench-write-only.exe CONTAINER DIR [THREADS]   DIR must not exist; it is made first, as a cold
//                                                  start's is
// One line of key=value pairs; seconds= is the timed part alone (QueryPerformanceCounter).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/launcher_state.h"
#include "bench/windows/core_program.h"
#include "payload/payload_stream.h"

namespace {
struct File {
    std::wstring path;
    size_t directories;  // directories to make before this file: the list up to this index
    size_t offset;       // of its content in the buffer
    size_t size;
};

[[noreturn]] void fail(const wchar_t* what, const wchar_t* path) {
    failOn(L"bench-write-only", what, path);
}

// Read rather than mapped: loading and decoding are not timed.
std::vector<unsigned char> readWhole(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail(L"can't open", path);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) fail(L"can't size", path);
    std::vector<unsigned char> bytes(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size())
        fail(L"can't read", path);
    CloseHandle(file);
    return bytes;
}

void appendChunk(void* context, const unsigned char* bytes, size_t count) {
    auto& content = *static_cast<std::vector<unsigned char>*>(context);
    content.insert(content.end(), bytes, bytes + count);
}

void makeDirectory(const std::wstring& path) {
    if (!CreateDirectoryW(path.c_str(), nullptr)) fail(L"can't make", path.c_str());
}

void writeFile(const File& file, const std::vector<unsigned char>& content) {
    HANDLE out =
        CreateFileW(file.path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) fail(L"can't create", file.path.c_str());
    // One call per file where it fits one; a file of 4 GiB or more takes several.
    for (size_t done = 0; done < file.size;) {
        const DWORD want = file.size - done > 0x40000000 ? 0x40000000 : DWORD(file.size - done);
        DWORD written = 0;
        if (!WriteFile(out, content.data() + file.offset + done, want, &written, nullptr) || written == 0)
            fail(L"can't write", file.path.c_str());
        done += written;
    }
    CloseHandle(out);
}

// The files on `threads` threads, the directories on this one, ahead of them.
void writeInParallel(const std::vector<File>& files, const std::vector<std::wstring>& directories,
                     const std::vector<unsigned char>& content, int threads) {
    std::atomic<size_t> made{0};
    std::atomic<size_t> next{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < threads; ++i) {
        writers.emplace_back([&] {
            for (size_t at = next++; at < files.size(); at = next++) {
                while (made.load() < files[at].directories) SwitchToThread();
                writeFile(files[at], content);
            }
        });
    }
    for (size_t i = 0; i < directories.size(); ++i) {
        makeDirectory(directories[i]);
        made.store(i + 1);
    }
    for (std::thread& writer : writers) writer.join();
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int threads = argc == 4 ? _wtoi(argv[3]) : 1;
    if ((argc != 3 && argc != 4) || threads < 1) {
        fwprintf(stderr, L"usage: bench-write-only.exe CONTAINER DIR [THREADS]\n");
        return 2;
    }
    const std::vector<unsigned char> container = readWhole(argv[1]);
    payloadBlob = PayloadBlob{container.data(), container.size()};
    if (!checkPayloadSignature()) fail(L"no container in", argv[1]);
    if (!openPayloadStream(payloadStream)) fail(L"can't allocate the reader for", argv[1]);

    // Every file's content, its path, and each directory once, outermost first, before the first file
    // below it: the directory itself first of all.
    const std::wstring root = argv[2];
    std::vector<unsigned char> content;
    std::vector<File> files;
    std::vector<std::wstring> directories{root};
    std::set<std::wstring> seen;
    RecordHeader header;
    PayloadStatus status;
    while ((status = readRecordHeader(payloadStream, entryName, header)) == PayloadStatus::kRead) {
        const std::wstring name = entryName;
        for (size_t at = name.find(L'\\'); at != std::wstring::npos; at = name.find(L'\\', at + 1)) {
            if (seen.insert(name.substr(0, at)).second)
                directories.push_back(root + L"\\" + name.substr(0, at));
        }
        files.push_back(File{root + L"\\" + name, directories.size(), content.size(), size_t(header.size)});
        status =
            readRecordData(payloadStream, header.size, writeChunk, kWriteChunkSize, appendChunk, &content);
        if (status != PayloadStatus::kRead) break;
    }
    if (status != PayloadStatus::kEnd) fail(L"damaged container in", argv[1]);
    closePayloadStream(payloadStream);

    const double start = secondsNow();
    if (threads == 1) {
        size_t made = 0;
        for (const File& file : files) {
            for (; made < file.directories; ++made) makeDirectory(directories[made]);
            writeFile(file, content);
        }
    } else {
        writeInParallel(files, directories, content, threads);
    }
    const double seconds = secondsNow() - start;
    printf("files=%zu directories=%zu bytes=%zu threads=%d seconds=%.6f\n", files.size(), directories.size(),
           content.size(), threads, seconds);
    return 0;
}
