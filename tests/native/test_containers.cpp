/*
 * Builds container bytes in memory from the inside out: records are laid out field by field as a
 * stream, the stream is wrapped into zstd frames by hand or by libzstd, and the frames are set
 * between signature and trailer. writtenContainer instead sends the same records through the
 * packer's writer and uses recordStream only to learn the stream's length. Failures of libzstd,
 * the memory stream or the writer are thrown as std::runtime_error.
 */
#include "tests/native/test_containers.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "packer/container_writer.h"
#include "payload/container_format.h"

namespace {
// Lowest byte first, whatever the host's byte order: 0x184D2A50 in 4 bytes becomes 50 2A 4D 18.
// Bytes above `size` are dropped.
void appendLE(std::string& bytes, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

// A record named "a" with 3 data bytes takes 2 + 2 + 8 + 4 + 3 = 19 bytes.
std::string recordStream(const std::vector<TestRecord>& records, bool terminated) {
    std::string stream;
    for (const TestRecord& record : records) {
        for (char16_t unit : record.name) appendLE(stream, unit, 2);
        appendLE(stream, 0, 2);
        appendLE(stream, record.data.size() + record.sizeBeyondTheData, 8);
        appendLE(stream, record.checksum, 4);
        stream += record.data;
    }
    // The terminator is an empty name: a zero unit where the next record's name would start.
    if (terminated) appendLE(stream, 0, 2);
    return stream;
}

std::string storedFrame(const std::string& content, size_t blockSize, int windowLog) {
    constexpr uint64_t kStoredBlock = 0;
    std::string frame;
    appendLE(frame, kZstdFrameMagic, 4);
    frame.push_back(0x00);  // no content size, no checksum, no dictionary, not single-segment
    // The exponent counts from 2^10, so windowLog 17 gives 7 << 3 = 0x38.
    frame.push_back(static_cast<char>((windowLog - 10) << 3));  // window exponent, no mantissa
    size_t at = 0;
    // The body runs once even for empty content, because a frame needs a block marked as last.
    // `blockSize` must not be 0, or `at` would never advance.
    do {
        const size_t size = content.size() - at < blockSize ? content.size() - at : blockSize;
        const bool last = at + size == content.size();
        // Bit 0 marks the last block, bits 1 and 2 hold the type, the size starts at bit 3: a last
        // block of 5 bytes gives 41, stored as 29 00 00.
        appendLE(frame, uint64_t(size) << 3 | kStoredBlock << 1 | (last ? 1 : 0), 3);
        frame.append(content, at, size);
        at += size;
    } while (at < content.size());
    return frame;
}

std::string compressedFrame(const std::string& content, int level) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 17);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 0);
    std::string frame(ZSTD_compressBound(content.size()), '\0');
    const size_t size = ZSTD_compress2(context, &frame[0], frame.size(), content.data(), content.size());
    ZSTD_freeCCtx(context);
    // Checked only after the context is freed, so that the throw doesn't leak it.
    if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
    frame.resize(size);
    return frame;
}

std::string skippableFrame(size_t size) {
    std::string frame;
    appendLE(frame, 0x184D2A50, 4);
    appendLE(frame, size, 4);
    frame.append(size, '\x5A');
    return frame;
}

std::string blobAround(const std::string& frames, bool trailer) {
    std::string blob(reinterpret_cast<const char*>(kPayloadSignature), kPayloadSignatureSize);
    blob += frames;
    if (trailer) {
        blob.append(trailerPadding(blob.size()), '\0');
        // The count covers signature, frames and padding, but not its own 8 bytes.
        appendLE(blob, blob.size(), 8);
    }
    return blob;
}

std::string writtenContainer(const std::vector<TestRecord>& records, bool terminated) {
    char* bytes = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&bytes, &size);
    if (out == nullptr) throw std::runtime_error("open_memstream failed");
    CompressionSettings settings;
    settings.level = 3;
    settings.workers = 1;
    ContainerWriter writer;
    bool written = beginContainer(writer, out, settings, recordStream(records, terminated).size());
    for (const TestRecord& record : records) {
        writeRecordHeader(writer, record.name, record.data.size() + record.sizeBeyondTheData,
                          record.checksum);
        writeStreamBytes(writer, record.data.data(), record.data.size());
    }
    if (terminated) writeTerminator(writer);
    // endContainer stands left of the && so that it runs even when beginContainer failed.
    written = endContainer(writer) && written;
    // Closing the stream brings `bytes` and `size` up to date; the buffer is then the caller's to
    // free.
    fclose(out);
    std::string blob(bytes, size);
    free(bytes);
    if (!written) throw std::runtime_error("the container writer failed");
    return blob;
}

std::u16string longName(size_t units) {
    std::u16string name;
    for (size_t i = 0; i < units; ++i) name.push_back(static_cast<char16_t>(u'a' + i % 7));
    return name;
}
