/*
 * Writes a container to an open file: a signature, one zstd frame with all records, zero padding
 * and a closing count. The calls go in this order: beginContainer, then for each record
 * writeRecordHeader and its content through writeStreamBytes, then writeTerminator and
 * endContainer. Stream bytes gather in `pending` and pass through the compressor in larger pieces
 * straight to the file. An error sets `failed` and keeps the first reason in `problem`; the
 * functions in between return nothing, so endContainer gives the verdict.
 */
#include "packer/container_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "packer/interrupt.h"
#include "payload/container_format.h"

namespace {
constexpr size_t kPendingFlushSize = size_t(1) << 20;
// While it ends the frame, the compressor returns only once its output buffer is full or the frame is
// complete. An output buffer this small lets it return after each piece a worker finishes, so the
// progress moves on through the last jobs too, where most of the time goes.
constexpr size_t kEndOutputSlice = size_t(16) << 10;

// After a failure later pieces are still offered to the file, but the first reason is kept.
void writeOut(ContainerWriter& writer, const void* data, size_t size) {
    if (size != 0 && fwrite(data, 1, size, writer.out) != size && !writer.failed) {
        writer.failed = true;
        writer.problem = strerror(errno);
    }
}

void reportProgress(ContainerWriter& writer) {
    if (!writer.onProgress) return;
    const ZSTD_frameProgression state = ZSTD_getFrameProgression(writer.context.get());
    writer.onProgress({writer.streamBytes, state.consumed, state.produced});
}

// Feeds all of `pending` to the compressor and writes what comes out. With ZSTD_e_continue it is
// done when the input is taken, though the compressor may still hold part of it; with ZSTD_e_end
// it goes on until the frame is complete.
void compressPending(ContainerWriter& writer, ZSTD_EndDirective mode) {
    ZSTD_inBuffer input = {writer.pending.data(), writer.pending.size(), 0};
    const size_t room =
        mode == ZSTD_e_end ? std::min(kEndOutputSlice, writer.compressed.size()) : writer.compressed.size();
    for (;;) {
        stopIfInterrupted();
        ZSTD_outBuffer output = {&writer.compressed[0], room, 0};
        // In end mode the result is zero only when the frame is finished and fully flushed, so the
        // loop calls again while output remains.
        const size_t left = ZSTD_compressStream2(writer.context.get(), &output, &input, mode);
        if (ZSTD_isError(left)) {
            if (!writer.failed) writer.problem = ZSTD_getErrorName(left);
            writer.failed = true;
            return;
        }
        writeOut(writer, writer.compressed.data(), output.pos);
        writer.frameBytes += output.pos;
        // A finished frame ends the compressor's session and its counts; endContainer reports the end.
        if (mode == ZSTD_e_end && left == 0) break;
        reportProgress(writer);
        if (mode != ZSTD_e_end && input.pos == input.size) break;
    }
    // Cleared only now, because `input` points into this buffer during the loop.
    writer.pending.clear();
}

bool setParameter(ContainerWriter& writer, ZSTD_cParameter parameter, int value) {
    return !ZSTD_isError(ZSTD_CCtx_setParameter(writer.context.get(), parameter, value));
}
}  // namespace

// Without a given window, picks the smallest power of two that covers the stream, up to the
// default limit: 3,000,000 bytes need 22, as 2^21 is 2,097,152, unless the limit is lower. A
// larger window would cost the reader memory for nothing.
int windowLogFor(const CompressionSettings& settings, uint64_t streamBytes) {
    if (settings.windowLog != 0) return settings.windowLog;
    int log = ZSTD_WINDOWLOG_MIN;
    while (log < kDefaultWindowLogLimit && (uint64_t(1) << log) < streamBytes) ++log;
    return log;
}

bool beginContainer(ContainerWriter& writer, FILE* out, const CompressionSettings& settings,
                    uint64_t streamBytes) {
    writer.out = out;
    writer.context.reset(ZSTD_createCCtx());
    if (!writer.context) return false;
    writer.compressed.resize(ZSTD_CStreamOutSize());
    int workers = settings.workers;
    // hardware_concurrency may return 0 when the number is unknown; the next line then makes it 1.
    // It must not stay 0, which would select zstd's single-threaded mode, where job size and
    // overlap don't apply and the output can differ.
    if (workers == 0) workers = static_cast<int>(std::thread::hardware_concurrency());
    if (workers < 1) workers = 1;
    // No content size, no checksum, no dictionary: the launcher's reader expects exactly this frame.
    // The output depends on the level and window, never on the number of workers (the job size and
    // overlap are fixed), so builds are reproducible on any machine.
    const bool configured =
        setParameter(writer, ZSTD_c_compressionLevel, settings.level) &&
        setParameter(writer, ZSTD_c_windowLog, windowLogFor(settings, streamBytes)) &&
        setParameter(writer, ZSTD_c_enableLongDistanceMatching, settings.longDistance ? 1 : 0) &&
        setParameter(writer, ZSTD_c_contentSizeFlag, 0) && setParameter(writer, ZSTD_c_checksumFlag, 0) &&
        setParameter(writer, ZSTD_c_dictIDFlag, 0) && setParameter(writer, ZSTD_c_nbWorkers, workers) &&
        setParameter(writer, ZSTD_c_jobSize, kJobSize) &&
        setParameter(writer, ZSTD_c_overlapLog, kOverlapLog);
    if (!configured) {
        writer.context.reset();
        return false;
    }
    // Goes to the file directly, outside the frame, and so isn't part of frameBytes.
    writeOut(writer, kPayloadSignature, kPayloadSignatureSize);
    return !writer.failed;
}

void writeStreamBytes(ContainerWriter& writer, const void* data, size_t size) {
    // The bytes are copied, so the caller may reuse its buffer at once.
    writer.pending.append(static_cast<const char*>(data), size);
    writer.streamBytes += size;
    if (writer.pending.size() >= kPendingFlushSize) compressPending(writer, ZSTD_e_continue);
}

// The name goes out as UTF-16 with the low byte first, whatever the host's byte order, then a zero
// unit, the size and the checksum. Both values come before the content, so the caller must know
// them beforehand.
void writeRecordHeader(ContainerWriter& writer, const std::u16string& name, uint64_t size,
                       uint32_t checksum) {
    std::string header;
    header.reserve(recordHeaderBytes(name));
    for (char16_t unit : name) {
        header.push_back(static_cast<char>(unit & 0xFF));
        header.push_back(static_cast<char>(unit >> 8));
    }
    // The first two bytes stay zero: they end the name.
    unsigned char fields[2 + kRecordSizeFieldBytes + kRecordChecksumFieldBytes] = {};
    storeU64(fields + 2, size);
    storeU32(fields + 2 + kRecordSizeFieldBytes, checksum);
    header.append(reinterpret_cast<const char*>(fields), sizeof fields);
    writeStreamBytes(writer, header.data(), header.size());
}

// A zero unit where the next record's name would start, so a record with an empty name would look
// like the end.
void writeTerminator(ContainerWriter& writer) {
    const unsigned char terminator[2] = {0, 0};
    writeStreamBytes(writer, terminator, sizeof terminator);
}

bool endContainer(ContainerWriter& writer) {
    if (writer.context) {
        compressPending(writer, ZSTD_e_end);
        // Releases the compressor, and a second call would not end the frame again.
        writer.context.reset();
        if (writer.onProgress && !writer.failed)
            writer.onProgress({writer.streamBytes, writer.streamBytes, writer.frameBytes});
    }
    const uint64_t beforeTrailer = kPayloadSignatureSize + writer.frameBytes;
    const unsigned char zeros[kTrailerAlignment] = {};
    writeOut(writer, zeros, trailerPadding(beforeTrailer));
    unsigned char count[kClosingCountSize];
    // The count is the number of container bytes before it, signature and padding included, which
    // is also its own offset from the container's start.
    storeU64(count, beforeTrailer + trailerPadding(beforeTrailer));
    writeOut(writer, count, sizeof count);
    // fwrite may only have filled the stdio buffer, so a full disk can show up as late as this
    // flush.
    if (fflush(writer.out) != 0 && !writer.failed) {
        writer.failed = true;
        writer.problem = strerror(errno);
    }
    return !writer.failed;
}

uint64_t recordHeaderBytes(const std::u16string& name) {
    // Must match what writeRecordHeader writes; a name of 5 units takes 2 * (5 + 1) = 12 bytes
    // before the two fields.
    return 2 * (name.size() + 1) + kRecordSizeFieldBytes + kRecordChecksumFieldBytes;
}
