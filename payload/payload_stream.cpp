// ZSTD_frameHeaderSize
#define ZSTD_STATIC_LINKING_ONLY
#include "payload/payload_stream.h"

#include <cstdlib>
#include <cstring>

#include "base/failure.h"
#include "base/launcher_state.h"
#include "payload/container_format.h"

// entryName holds the longest name the format allows and its terminator.
static_assert(kNameCapacity == kMaxNameUnits + 1, "entryName fits the longest entry name");

PayloadBlob payloadBlob;
PayloadStream payloadStream;

bool checkPayloadSignature() {
    if (!hasPayloadSignature(payloadBlob.start, payloadBlob.length)) return false;
    // The input refers to the blob's own bytes, which must stay in place while the stream is read.
    payloadStream.input.src = payloadBlob.start + kPayloadSignatureSize;
    payloadStream.input.size = static_cast<size_t>(payloadBlob.length - kPayloadSignatureSize);
    payloadStream.input.pos = 0;
    return true;
}

bool openPayloadStream(PayloadStream& stream) {
    stream.output.dst = malloc(kPayloadOutputSize);
    if (stream.output.dst == nullptr) return false;
    stream.output.size = kPayloadOutputSize;
    stream.output.pos = 0;
    stream.decoder = ZSTD_createDCtx();
    if (stream.decoder == nullptr) return false;
    stream.fill = 0;
    stream.cursor = 0;
    // Any value but 0 will do: 0 means a finished frame, and readPayload could then report the end
    // before decoding anything.
    stream.decoderResult = 1;
    stream.filledLast = false;
    return true;
}

bool reserveDecoderMemory(PayloadStream& stream) {
    const size_t headerSize = ZSTD_frameHeaderSize(stream.input.src, stream.input.size);
    if (ZSTD_isError(headerSize)) return false;
    // With nothing beyond the header to read, the decoder stops right after sizing its buffers.
    ZSTD_inBuffer header = {stream.input.src, headerSize, 0};
    stream.output.size = kPayloadOutputSize;
    stream.output.pos = 0;
    stream.decoderResult = ZSTD_decompressStream(stream.decoder, &stream.output, &header);
    return !ZSTD_isError(stream.decoderResult);
}

// Decodes the next piece of output into the (fully consumed) output buffer. @return false when the
// decoder reports an error.
static bool decodeMore(PayloadStream& stream) {
    stream.output.size = kPayloadOutputSize;
    stream.output.pos = 0;
    stream.decoderResult = ZSTD_decompressStream(stream.decoder, &stream.output, &stream.input);
    // A call that filled the buffer completely may leave output in the decoder.
    stream.filledLast = stream.output.pos == kPayloadOutputSize;
    if (ZSTD_isError(stream.decoderResult)) return false;
    stream.fill = stream.output.pos;
    stream.cursor = 0;
    return true;
}

// Gathers exactly `count` bytes across buffer refills: for 12 bytes with 5 left buffered, it
// copies 5, decodes, then copies 7. On failure the destination may be partly filled.
PayloadStatus readPayload(PayloadStream& stream, void* destination, size_t count) {
    unsigned char* out = static_cast<unsigned char*>(destination);
    bool filledLastInThisRead = false;
    while (count > 0) {
        if (stream.cursor < stream.fill) {
            const size_t available = stream.fill - stream.cursor;
            const size_t taken = count < available ? count : available;
            memcpy(out, static_cast<const unsigned char*>(stream.output.dst) + stream.cursor, taken);
            out += taken;
            stream.cursor += taken;
            count -= taken;
        } else if (stream.endsWithFrame && stream.decoderResult == 0) {
            // Checked only once the buffer is empty, so the frame's last bytes are delivered first
            // and input behind the frame is not decoded.
            return PayloadStatus::kFrameEnded;
        } else if (stream.input.pos < stream.input.size ||
                   (stream.endsWithFrame ? stream.filledLast : filledLastInThisRead)) {
            if (!decodeMore(stream)) return PayloadStatus::kDamaged;
            filledLastInThisRead = stream.filledLast;
        } else {
            // All input is consumed and the decoder has nothing left to give: the frame was cut short.
            return PayloadStatus::kCutShort;
        }
    }
    return PayloadStatus::kRead;
}

PayloadStatus readRecordHeader(PayloadStream& stream, wchar_t* name, RecordHeader& header) {
    header.nameUnits = 0;
    size_t length = 0;
    for (;;) {
        unsigned char unitBytes[2];
        const PayloadStatus status = readPayload(stream, unitBytes, sizeof unitBytes);
        if (status != PayloadStatus::kRead) return status;
        const wchar_t unit = static_cast<wchar_t>(unitBytes[0] | unitBytes[1] << 8);
        if (unit == 0) break;
        // Keeps one place for the terminator: unit 1023 is stored, a further nonzero one is
        // refused. nameUnits is still 0 then, so readEntryHeader composes no path from the cut
        // name.
        if (length + 1 >= kNameCapacity) {
            name[length] = 0;
            return PayloadStatus::kNameTooLong;
        }
        name[length++] = unit;
    }
    name[length] = 0;
    if (length == 0) return PayloadStatus::kEnd;
    // Set before the fields are read, so that the caller can use the name even if they fail.
    header.nameUnits = length;
    unsigned char fields[kRecordSizeFieldBytes + kRecordChecksumFieldBytes];
    const PayloadStatus status = readPayload(stream, fields, sizeof fields);
    if (status != PayloadStatus::kRead) return status;
    header.size = loadU64(fields);
    header.checksum = loadU32(fields + kRecordSizeFieldBytes);
    return PayloadStatus::kRead;
}

// `chunkSize` must not be 0, or the loop would never advance. With 65536, a size of 100000 arrives
// as 65536 and 34464 bytes. The sink may already have received chunks when a later read fails.
PayloadStatus readRecordData(PayloadStream& stream, uint64_t size, unsigned char* chunk, size_t chunkSize,
                             RecordDataSink sink, void* context) {
    for (uint64_t remaining = size; remaining > 0;) {
        const size_t count = remaining < chunkSize ? static_cast<size_t>(remaining) : chunkSize;
        const PayloadStatus status = readPayload(stream, chunk, count);
        if (status != PayloadStatus::kRead) return status;
        if (sink != nullptr) sink(context, chunk, count);
        remaining -= count;
    }
    return PayloadStatus::kRead;
}

void failPayloadRead(PayloadStatus status) {
    if (status == PayloadStatus::kNameTooLong) capacityOverflow();
    reportFailure(kMessageDecodeData);
}

// Clearing the pointers makes a second close harmless, since both release functions accept null.
void closePayloadStream(PayloadStream& stream) {
    ZSTD_freeDCtx(stream.decoder);
    stream.decoder = nullptr;
    free(stream.output.dst);
    stream.output.dst = nullptr;
    stream.fill = 0;
    stream.cursor = 0;
}
