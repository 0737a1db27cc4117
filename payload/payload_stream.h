#pragma once
// The streaming reader over a container blob, and the one reader of its records. It decodes the single
// zstd frame front to back, once, and hands out decompressed bytes in exact counts; memory stays at one
// output buffer plus the decoder's context and window. Platform-free.
//
// The reading functions return a status instead of ending the process, so that the packer's `list`
// reads through the same code as the launcher; the launcher ends on a failed read with
// failPayloadRead().

#include <zstd.h>

#include <cstddef>
#include <cstdint>

constexpr size_t kPayloadOutputSize = 131072;

struct PayloadBlob {
    const unsigned char* start;
    uint64_t length;
};

struct PayloadStream {
    ZSTD_DCtx* decoder;
    ZSTD_inBuffer input;
    ZSTD_outBuffer output;
    size_t fill;           // decompressed bytes present in the output buffer
    size_t cursor;         // bytes of those already handed out
    size_t decoderResult;  // what the last decoder call returned: an error code, or 0 at the frame's end
    bool filledLast;       // the last decoder call filled the output buffer
    // Set by a caller that wants the record stream to end inside the first frame (the packer's `list`):
    // bytes wanted after the frame's end are kFrameEnded rather than the decoding of what follows, and a
    // decoder whose last call filled the buffer is asked again in any later read. The launcher leaves it
    // clear: it decodes on after the frame, and asks again only within the read that filled the buffer.
    bool endsWithFrame;
};

enum class PayloadStatus {
    kRead,         // everything asked for was read
    kEnd,          // the terminator record: no more records
    kDamaged,      // the decoder reported an error, in decoderResult
    kCutShort,     // the input ran out while bytes were still wanted
    kFrameEnded,   // the frame ended while bytes were still wanted (only with endsWithFrame)
    kNameTooLong,  // a name of more than kMaxNameUnits units
};

// A record as its header describes it; the name goes to a buffer of the caller's.
struct RecordHeader {
    size_t nameUnits;  // the name's length once its terminator has been read, 0 before
    uint64_t size;
    uint32_t checksum;
};

// Takes one chunk of a record's data: `count` bytes at `bytes`, valid until the sink returns.
using RecordDataSink = void (*)(void* context, const unsigned char* bytes, size_t count);

extern PayloadBlob payloadBlob;
extern PayloadStream payloadStream;

// True when payloadBlob starts with the signature; payloadStream's input then starts right behind it.
bool checkPayloadSignature();

// Allocates the output buffer, then the decoder context; the input and endsWithFrame stay as they
// are. False when either allocation fails (the caller reports it); what was allocated stays until
// closePayloadStream().
bool openPayloadStream(PayloadStream& stream);

// Makes the decoder take the memory that its first decoding call would take for the frame at the
// input's start (its window and buffers, sized by the frame's header), without decoding anything: the
// decoder is handed the frame's header alone. For a start that needn't decode, so that it fails where
// decoding would fail when that memory can't be had. @return false when the decoder reports an error
// (no memory, a header it refuses), as its first call would. The stream can't be read afterwards.
bool reserveDecoderMemory(PayloadStream& stream);

// Copies exactly `count` decompressed bytes to `destination`. @return kRead, kDamaged, kCutShort or
// kFrameEnded; after a failure the stream can't be read on.
PayloadStatus readPayload(PayloadStream& stream, void* destination, size_t count);

// Reads the next record's name into `name` (kNameCapacity units, zero-terminated), then, unless it is
// the terminator, its size and checksum into `header`. @return kRead, kEnd for the terminator, or
// the failure; on kNameTooLong `name` holds the first kMaxNameUnits units.
PayloadStatus readRecordHeader(PayloadStream& stream, wchar_t* name, RecordHeader& header);

// Reads a record's `size` bytes of data through `chunk`, at most `chunkSize` bytes at a time, and hands
// each chunk to `sink` with `context`; without a sink the data is only decoded. @return kRead or the
// failure; chunks before a failure have reached the sink.
PayloadStatus readRecordData(PayloadStream& stream, uint64_t size, unsigned char* chunk, size_t chunkSize,
                             RecordDataSink sink, void* context);

// Ends the launcher for a failed read: an overlong name through capacityOverflow(), anything else with
// "Error, couldn't decode attached data.".
[[noreturn]] void failPayloadRead(PayloadStatus status);

// Frees the decoder context, then the output buffer.
void closePayloadStream(PayloadStream& stream);
