// tarvos-bench-reader: the launcher's container reader (payload/payload_stream.cpp), built natively,
// on a container file; and the CRC-32 work of a warm start, natively, on an unpacked tree.
//   tarvos-bench-reader frame CONTAINER OUT     writes the container's zstd frame alone to OUT
//   tarvos-bench-reader decode CONTAINER        decodes every record and all data, writes nothing
//   tarvos-bench-reader crc DIR                 CRC-32 of every regular file below DIR
//   tarvos-bench-reader verify CONTAINER DIR    decode plus the CRC-32 of each entry's file in DIR
//   tarvos-bench-reader probe DIR               per file below DIR: open and close it, then try to open a
//                                               name beside it that doesn't exist
//   tarvos-bench-reader unpack CONTAINER DIR    the launcher's unpacking natively: files whose CRC-32
//                                               differs are (re)written, in the launcher's chunk size,
//                                               and what is written is checked against its checksum
// Each prints one line of key=value pairs; seconds= is the work alone, without loading the program.
#include <fcntl.h>
#include <ftw.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/launcher_state.h"
#include "payload/container_format.h"
#include "payload/payload_stream.h"

namespace {

struct MappedFile {
    const unsigned char* bytes = nullptr;
    size_t size = 0;
};

// The launcher reads its blob from its mapped image; a mapping here keeps the page-in cost alike.
MappedFile mapFile(const char* path) {
    MappedFile mapped;
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return mapped;
    struct stat info;
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        void* view = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (view != MAP_FAILED) {
            mapped.bytes = static_cast<const unsigned char*>(view);
            mapped.size = static_cast<size_t>(info.st_size);
        }
    }
    close(fd);
    return mapped;
}

void unmapFile(MappedFile& mapped) {
    if (mapped.bytes != nullptr) munmap(const_cast<unsigned char*>(mapped.bytes), mapped.size);
    mapped = MappedFile();
}

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long maxRssKib() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

[[noreturn]] void fail(const std::string& message) {
    fprintf(stderr, "tarvos-bench-reader: %s\n", message.c_str());
    exit(1);
}

MappedFile openContainer(const char* path) {
    MappedFile container = mapFile(path);
    if (container.bytes == nullptr) fail(std::string("can't map ") + path);
    if (!hasPayloadSignature(container.bytes, container.size))
        fail(std::string(path) + " holds no container");
    return container;
}

// The frame's window as its header states it (RFC 8878, 3.1.1.1): what the decoder allocates for
// the window when, as here, the frame names no content size.
unsigned long long frameWindow(const MappedFile& container) {
    const unsigned char* frame = container.bytes + kPayloadSignatureSize;
    if (container.size < kPayloadSignatureSize + 6 || loadU32(frame) != kZstdFrameMagic)
        fail("bad frame header");
    const unsigned char descriptor = frame[4];
    if (descriptor & 0x20) fail("single-segment frame: no window descriptor");
    const unsigned exponent = frame[5] >> 3, mantissa = frame[5] & 7;
    const unsigned long long base = 1ULL << (10 + exponent);
    return base + base / 8 * mantissa;
}

// The CRC-32 as the launcher computes it on Windows: the whole file through a read-only mapping,
// 0 for a file that can't be read or is empty.
uint32_t fileChecksum(const char* path) {
    MappedFile file = mapFile(path);
    if (file.bytes == nullptr) return 0;
    const uLong crc = crc32(0L, file.bytes, static_cast<uInt>(file.size));
    unmapFile(file);
    return storedChecksum(static_cast<uint32_t>(crc));
}

// entryName as a UTF-8 path below `directory`, "/" for the container's "\".
std::string entryPath(const std::string& directory) {
    std::string path = directory + "/";
    for (size_t i = 0; entryName[i] != 0; ++i) {
        uint32_t unit = static_cast<uint32_t>(entryName[i]);
        if (unit >= 0xD800 && unit < 0xDC00 && entryName[i + 1] >= 0xDC00 && entryName[i + 1] < 0xE000) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<uint32_t>(entryName[++i]) - 0xDC00);
        }
        if (unit == '\\') {
            path += '/';
        } else if (unit < 0x80) {
            path += static_cast<char>(unit);
        } else if (unit < 0x800) {
            path += static_cast<char>(0xC0 | unit >> 6);
            path += static_cast<char>(0x80 | (unit & 0x3F));
        } else if (unit < 0x10000) {
            path += static_cast<char>(0xE0 | unit >> 12);
            path += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            path += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            path += static_cast<char>(0xF0 | unit >> 18);
            path += static_cast<char>(0x80 | (unit >> 12 & 0x3F));
            path += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            path += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return path;
}

struct DecodeTotals {
    unsigned long long entries = 0;
    unsigned long long bytes = 0;
    unsigned long long matched = 0;
};

// The launcher's unpacking loop without files: every record header is read, and the data goes through
// writeChunk in the same chunk size. With a directory, each entry's file there is checksummed first,
// as a warm start does.
DecodeTotals decodeContainer(const MappedFile& container, const char* directory) {
    payloadBlob = PayloadBlob{container.bytes, container.size};
    if (!checkPayloadSignature()) fail("no signature");
    if (!openPayloadStream(payloadStream)) fail("can't allocate the reader");
    DecodeTotals totals;
    RecordHeader header;
    PayloadStatus status;
    while ((status = readRecordHeader(payloadStream, entryName, header)) == PayloadStatus::kRead) {
        if (directory != nullptr && fileChecksum(entryPath(directory).c_str()) == header.checksum)
            ++totals.matched;
        ++totals.entries;
        totals.bytes += header.size;
        status = readRecordData(payloadStream, header.size, writeChunk, kWriteChunkSize, nullptr, nullptr);
        if (status != PayloadStatus::kRead) break;
    }
    if (status != PayloadStatus::kEnd) fail("the container is damaged");
    closePayloadStream(payloadStream);
    return totals;
}

std::set<std::string> knownDirectories;

// The parents of `path`, outermost first, each tried once per run, as the launcher's directory list does.
void makeParents(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string parent = path.substr(0, slash);
        if (!knownDirectories.insert(parent).second) continue;
        if (mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) fail("can't create " + parent);
    }
}

// Where a written entry's data goes, and the CRC-32 of what has gone there.
struct EntryOutput {
    int fd;
    uLong crc;
    const std::string* path;
};

void writeEntryChunk(void* context, const unsigned char* bytes, size_t count) {
    EntryOutput& output = *static_cast<EntryOutput*>(context);
    output.crc = crc32(output.crc, bytes, static_cast<uInt>(count));
    if (write(output.fd, bytes, count) != static_cast<ssize_t>(count)) fail("can't write " + *output.path);
}

int runUnpack(const char* containerPath, const char* directory) {
    MappedFile container = openContainer(containerPath);
    const double start = now();
    payloadBlob = PayloadBlob{container.bytes, container.size};
    if (!checkPayloadSignature()) fail("no signature");
    if (!openPayloadStream(payloadStream)) fail("can't allocate the reader");
    unsigned long long entries = 0, written = 0;
    RecordHeader header;
    PayloadStatus status;
    while ((status = readRecordHeader(payloadStream, entryName, header)) == PayloadStatus::kRead) {
        const std::string path = entryPath(directory);
        EntryOutput output = {-1, crc32(0L, Z_NULL, 0), &path};
        if (fileChecksum(path.c_str()) != header.checksum) {
            makeParents(path);
            output.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (output.fd < 0) fail("can't write " + path);
            ++written;
        }
        status = readRecordData(payloadStream, header.size, writeChunk, kWriteChunkSize,
                                output.fd >= 0 ? writeEntryChunk : nullptr, &output);
        if (status != PayloadStatus::kRead) break;
        if (output.fd >= 0) {
            close(output.fd);
            // The launcher checks what it wrote against the stored checksum.
            if (header.size > 0 && header.checksum != 0 &&
                storedChecksum(static_cast<uint32_t>(output.crc)) != header.checksum)
                fail("bad data for " + path);
        }
        ++entries;
    }
    if (status != PayloadStatus::kEnd) fail("the container is damaged");
    closePayloadStream(payloadStream);
    const double seconds = now() - start;
    printf("entries=%llu written=%llu seconds=%.6f maxrss_kib=%ld\n", entries, written, seconds, maxRssKib());
    return 0;
}

int runFrame(const char* containerPath, const char* outPath) {
    MappedFile container = openContainer(containerPath);
    const unsigned char* frame = container.bytes + kPayloadSignatureSize;
    const size_t frameBytes = ZSTD_findFrameCompressedSize(frame, container.size - kPayloadSignatureSize);
    if (ZSTD_isError(frameBytes)) fail(std::string("no complete frame: ") + ZSTD_getErrorName(frameBytes));
    FILE* out = fopen(outPath, "wb");
    if (out == nullptr || fwrite(frame, 1, frameBytes, out) != frameBytes || fclose(out) != 0) {
        fail(std::string("can't write ") + outPath);
    }
    printf("frame_bytes=%zu window_bytes=%llu container_bytes=%zu\n", frameBytes, frameWindow(container),
           container.size);
    return 0;
}

int runDecode(const char* containerPath, const char* directory) {
    MappedFile container = openContainer(containerPath);
    const unsigned long long window = frameWindow(container);
    const double start = now();
    const DecodeTotals totals = decodeContainer(container, directory);
    const double seconds = now() - start;
    printf("entries=%llu bytes=%llu matched=%llu seconds=%.6f maxrss_kib=%ld window_bytes=%llu\n",
           totals.entries, totals.bytes, totals.matched, seconds, maxRssKib(), window);
    return 0;
}

unsigned long long crcFiles = 0, crcBytes = 0;
uint32_t crcMix = 0;

int visit(const char* path, const struct stat* info, int type, FTW*) {
    if (type != FTW_F || !S_ISREG(info->st_mode)) return 0;
    crcMix ^= fileChecksum(path);
    ++crcFiles;
    crcBytes += static_cast<unsigned long long>(info->st_size);
    return 0;
}

int runCrc(const char* directory) {
    const double start = now();
    if (nftw(directory, visit, 64, FTW_PHYS) != 0) fail(std::string("can't walk ") + directory);
    const double seconds = now() - start;
    printf("files=%llu bytes=%llu mix=%08x seconds=%.6f maxrss_kib=%ld\n", crcFiles, crcBytes, crcMix,
           seconds, maxRssKib());
    return 0;
}

std::vector<std::string> probeFiles;

int listFile(const char* path, const struct stat* info, int type, FTW*) {
    if (type == FTW_F && S_ISREG(info->st_mode)) probeFiles.push_back(path);
    return 0;
}

int runProbe(const char* directory) {
    if (nftw(directory, listFile, 64, FTW_PHYS) != 0) fail(std::string("can't walk ") + directory);
    double start = now();
    size_t opened = 0, missing = 0;
    for (const std::string& path : probeFiles) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd >= 0) {
            ++opened;
            close(fd);
        }
    }
    const double openSeconds = now() - start;
    start = now();
    for (const std::string& path : probeFiles) {
        const int fd = open((path + ".absent").c_str(), O_RDONLY);
        if (fd < 0) {
            ++missing;
        } else {
            close(fd);
        }
    }
    const double missingSeconds = now() - start;
    printf("files=%zu opened=%zu missing=%zu open_seconds=%.6f missing_seconds=%.6f seconds=%.6f\n",
           probeFiles.size(), opened, missing, openSeconds, missingSeconds, openSeconds + missingSeconds);
    return 0;
}

}  // namespace

// The platform part of failure reporting; the Windows build takes the system's text for the code.
void describeSystemError(const char* message, unsigned long code) {
    fprintf(stderr, "%s ([Error %lu])\n", message, code);
}

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "frame" && argc == 4) return runFrame(argv[2], argv[3]);
    if (mode == "decode" && argc == 3) return runDecode(argv[2], nullptr);
    if (mode == "verify" && argc == 4) return runDecode(argv[2], argv[3]);
    if (mode == "unpack" && argc == 4) return runUnpack(argv[2], argv[3]);
    if (mode == "probe" && argc == 3) return runProbe(argv[2]);
    if (mode == "crc" && argc == 3) return runCrc(argv[2]);
    fprintf(stderr,
            "usage: tarvos-bench-reader frame CONTAINER OUT | decode CONTAINER | verify CONTAINER DIR |\n    "
            "   unpack CONTAINER DIR | crc DIR | probe DIR\n");
    return 2;
}
