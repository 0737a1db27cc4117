#pragma once
// The streaming reader over the embedded blob. It decodes the single zstd frame front to back, once,
// and hands out decompressed bytes in exact counts; memory stays at one output buffer plus the
// decoder's context and window. Platform-free.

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
    size_t fill;    // decompressed bytes present in the output buffer
    size_t cursor;  // bytes of those already handed out
};

extern PayloadBlob payloadBlob;
extern PayloadStream payloadStream;

// True when the blob starts with the signature; the input then starts right behind it.
bool checkPayloadSignature();

// Allocates the output buffer, then the decoder context. False when either allocation fails (the
// caller reports it); what was allocated stays until exit.
bool openPayloadStream();

// Copies exactly `count` decompressed bytes to `destination`, or ends the process with
// "Error, couldn't decode attached data.".
void readPayload(void* destination, size_t count);

// Reads the next record's name into entryName. @return false for the terminator (an empty name).
// A name longer than kMaxNameUnits ends the process through capacityOverflow().
bool readEntryName();

// Frees the decoder context, then the output buffer.
void closePayloadStream();
