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
    payloadStream.input.src = payloadBlob.start + kPayloadSignatureSize;
    payloadStream.input.size = static_cast<size_t>(payloadBlob.length - kPayloadSignatureSize);
    payloadStream.input.pos = 0;
    return true;
}

bool openPayloadStream() {
    PayloadStream& stream = payloadStream;
    stream.output.dst = malloc(kPayloadOutputSize);
    if (stream.output.dst == nullptr) return false;
    stream.output.size = kPayloadOutputSize;
    stream.output.pos = 0;
    stream.decoder = ZSTD_createDCtx();
    if (stream.decoder == nullptr) return false;
    stream.fill = 0;
    stream.cursor = 0;
    return true;
}

// Decodes the next piece of output into the (fully consumed) output buffer.
// @return true when the call filled the buffer completely: the decoder may then still hold output.
static bool decodeMore(PayloadStream& stream) {
    stream.output.size = kPayloadOutputSize;
    stream.output.pos = 0;
    const size_t result = ZSTD_decompressStream(stream.decoder, &stream.output, &stream.input);
    const bool filled = stream.output.pos == kPayloadOutputSize;
    if (ZSTD_isError(result)) reportFailure(kMessageDecodeData);
    stream.fill = stream.output.pos;
    stream.cursor = 0;
    return filled;
}

void readPayload(void* destination, size_t count) {
    PayloadStream& stream = payloadStream;
    unsigned char* out = static_cast<unsigned char*>(destination);
    bool filledLast = false;
    while (count > 0) {
        if (stream.cursor < stream.fill) {
            const size_t available = stream.fill - stream.cursor;
            const size_t taken = count < available ? count : available;
            memcpy(out, static_cast<const unsigned char*>(stream.output.dst) + stream.cursor, taken);
            out += taken;
            stream.cursor += taken;
            count -= taken;
        } else if (stream.input.pos < stream.input.size || filledLast) {
            filledLast = decodeMore(stream);
        } else {
            // All input is consumed and the decoder has nothing left to give: the frame was cut short.
            reportFailure(kMessageDecodeData);
        }
    }
}

bool readEntryName() {
    size_t length = 0;
    for (;;) {
        unsigned char unitBytes[2];
        readPayload(unitBytes, sizeof unitBytes);
        const wchar_t unit = static_cast<wchar_t>(unitBytes[0] | unitBytes[1] << 8);
        if (unit == 0) break;
        if (length + 1 >= kNameCapacity) capacityOverflow();
        entryName[length++] = unit;
    }
    entryName[length] = 0;
    return length != 0;
}

void closePayloadStream() {
    ZSTD_freeDCtx(payloadStream.decoder);
    payloadStream.decoder = nullptr;
    free(payloadStream.output.dst);
    payloadStream.output.dst = nullptr;
    payloadStream.fill = 0;
    payloadStream.cursor = 0;
}
