#pragma once
// Writes a container blob (payload/container_format.h) to a stream: the signature, one zstd frame
// holding the record stream, the zero padding and the closing count. Records are written one at a
// time, so memory stays bounded whatever the files' sizes.

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_WINDOWLOG_MIN, ZSTD_getFrameHeader
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

// The largest window the packer picks by itself: the decoder allocates the whole window on every
// start, and beyond this size a larger window shrinks the container by less than 0.5 % on the
// benchmark's applications (the window table in bench/RESULTS.md).
constexpr int kDefaultWindowLogLimit = 25;

// The compressor's workers each take a job of this many bytes of the record stream, whatever their
// number, so the output is the same for any number of threads and a single large file still keeps
// several cores busy. Left to zstd, the job size follows the window: 64 MiB at level 19, where ffmpeg
// (one 61.5 MiB program) compressed on one core and the benchmark's 82 MiB application on two.
// Smaller jobs lose matches across their borders: against one job, 16 MiB jobs with kOverlapLog 8
// make the containers of the benchmark's two applications and of ffmpeg 0.38 %, 0.09 % and 0.07 %
// larger, 8 MiB jobs 0.60 % the first (bench/MAKING.md has the table).
constexpr int kJobSize = 16 << 20;
// How much of the stream before its own a job sees, as zstd's overlap log: 9 is the most, 16 MiB at
// level 19 with a window of 2^25, and each step down halves it. A job indexes its overlap before it
// starts, so 8 (8 MiB) compresses ffmpeg in two thirds of the time 9 takes, for a container 0.24 %
// larger on the benchmark's application.
constexpr int kOverlapLog = 8;

struct CompressionSettings {
    int level = 19;
    int windowLog = 0;  // 0: the smallest window that holds the whole record stream, at most 2^25
    int workers = 0;    // 0: one per hardware thread
    bool longDistance = true;
};

struct CompressorFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
// The compressor is freed with its writer, also when the container is given up half-way.
using UniqueCompressor = std::unique_ptr<ZSTD_CCtx, CompressorFree>;

// How far the compressor has got, in bytes of the record stream and of the compressed frame.
struct CompressionProgress {
    uint64_t read = 0;        // handed to the writer
    uint64_t compressed = 0;  // compressed by the workers
    uint64_t produced = 0;    // compressed bytes made so far, written or not
};

struct ContainerWriter {
    FILE* out = nullptr;
    // Called after every step of the compressor, also while the frame is ended, when most of the
    // work is done with no new input; a step takes at most a fraction of a second.
    std::function<void(const CompressionProgress&)> onProgress;
    UniqueCompressor context;
    std::string pending;       // uncompressed bytes not yet handed to the compressor
    std::string compressed;    // output buffer of the compressor
    uint64_t frameBytes = 0;   // compressed bytes written after the signature
    uint64_t streamBytes = 0;  // uncompressed bytes of the record stream
    bool failed = false;
    std::string problem;  // why, once failed: the system's or the compressor's reason
};

// The window log for a record stream of `streamBytes` bytes: the one asked for, or the smallest that
// holds the whole stream, at most kDefaultWindowLogLimit.
int windowLogFor(const CompressionSettings& settings, uint64_t streamBytes);

// Writes the signature and prepares the compressor. @return false when zstd refuses the settings.
bool beginContainer(ContainerWriter& writer, FILE* out, const CompressionSettings& settings,
                    uint64_t streamBytes);

// Appends raw bytes to the record stream.
void writeStreamBytes(ContainerWriter& writer, const void* data, size_t size);

// Appends a record header: the UTF-16 name with its terminator, the size and the stored checksum.
void writeRecordHeader(ContainerWriter& writer, const std::u16string& name, uint64_t size, uint32_t checksum);

// Appends the terminator record (an empty name).
void writeTerminator(ContainerWriter& writer);

// Ends the frame and writes the padding and closing count. @return false on any compression or write
// error during the container's life. Frees the compressor either way; a writer given up without this
// call frees it when it goes.
bool endContainer(ContainerWriter& writer);

// The bytes of the record header for `name`, for callers that size a stream in advance.
uint64_t recordHeaderBytes(const std::u16string& name);
