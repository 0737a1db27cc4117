// Structure-aware mutation for the reader's fuzz target. Byte-level mutation of a compressed frame
// mostly gives frames that the decoder rejects at once, so the record-level paths of the reader (a
// name of 1023 or 1024 units, a missing terminator, a size that runs past the end, a field split
// between two decoder outputs) would be reached only rarely. Most of the time, therefore, the input's
// record stream is decoded, changed as records (or as plain bytes), and compressed again with varied
// frame settings; the rest of the time libFuzzer's own mutations work on the raw blob, so that damaged
// frames, signatures and trailers are fuzzed as well.

#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "payload/container_format.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

// A larger stream is left to the raw mutations: re-encoding it would make each execution slow. Still
// room for a record that crosses the reader's output buffer.
constexpr size_t kMaxEditableStream = size_t(384) << 10;
constexpr size_t kDecoderOutputSize = 131072;  // the reader's output buffer, where fields may straddle

using Bytes = std::vector<unsigned char>;
using Random = std::minstd_rand;

struct Record {
    size_t nameOffset;
    size_t nameUnits;
    size_t sizeOffset;  // where the size field starts; the checksum follows it
    size_t dataOffset;
    uint64_t dataSize;
    bool complete;  // its header and all its data are in the stream
};

struct Layout {
    std::vector<Record> records;
    size_t end = 0;  // where the parse stopped: the terminator, or the end of the stream
    bool hasTerminator = false;
};

size_t pick(Random& random, size_t bound) {
    return bound == 0 ? 0 : random() % bound;
}

unsigned unitAt(const Bytes& stream, size_t offset) {
    return stream[offset] | stream[offset + 1] << 8;
}

Layout parseRecords(const Bytes& stream) {
    Layout layout;
    size_t pos = 0;
    for (;;) {
        Record record{pos, 0, 0, 0, 0, false};
        size_t unit = pos;
        while (unit + 2 <= stream.size() && unitAt(stream, unit) != 0) unit += 2;
        layout.end = pos;
        if (unit + 2 > stream.size()) return layout;
        record.nameUnits = (unit - pos) / 2;
        if (record.nameUnits == 0) {
            layout.hasTerminator = true;
            return layout;
        }
        record.sizeOffset = unit + 2;
        record.dataOffset = record.sizeOffset + kRecordSizeFieldBytes + kRecordChecksumFieldBytes;
        if (record.dataOffset > stream.size()) return layout;
        record.dataSize = loadU64(&stream[record.sizeOffset]);
        record.complete = record.dataSize <= stream.size() - record.dataOffset;
        layout.records.push_back(record);
        if (!record.complete) return layout;
        pos = record.dataOffset + static_cast<size_t>(record.dataSize);
    }
}

// Sizes around the places where the reader's arithmetic changes: the write chunk, its own output
// buffer, and the field that straddles two outputs.
uint64_t interestingSize(Random& random, size_t dataOffset, size_t streamSize) {
    switch (pick(random, 8)) {
        case 0:
            return pick(random, 16);
        case 1:
            return 32768 - 2 + pick(random, 5);
        case 2:
            return kDecoderOutputSize - 2 + pick(random, 5);
        case 3: {
            // Ends so that the next record's header crosses an output boundary.
            const size_t boundary = (dataOffset / kDecoderOutputSize + 1) * kDecoderOutputSize;
            return boundary - dataOffset - pick(random, 16);
        }
        case 4:
            return streamSize > dataOffset ? streamSize - dataOffset + pick(random, 3) : 0;
        case 5:
            return ~uint64_t(0) - pick(random, 2);
        case 6:
            return uint64_t(1) << pick(random, 64);
        default:
            return pick(random, 4096);
    }
}

void setRecordSize(Bytes& stream, const Record& record, Random& random) {
    storeU64(&stream[record.sizeOffset], interestingSize(random, record.dataOffset, stream.size()));
}

// Grows a name up to around the reader's limit of kMaxNameUnits units.
void growName(Bytes& stream, const Record& record, Random& random) {
    const size_t target = kMaxNameUnits - 1 + pick(random, 4);
    if (target <= record.nameUnits) return;
    Bytes units;
    for (size_t i = record.nameUnits; i < target; ++i) {
        const unsigned unit = (i % 7 == 6) ? '\\' : 'a' + i % 26;
        units.push_back(static_cast<unsigned char>(unit));
        units.push_back(0);
    }
    stream.insert(stream.begin() + static_cast<ptrdiff_t>(record.sizeOffset - 2), units.begin(), units.end());
}

void appendName(Bytes& out, Random& random) {
    static const unsigned kUnits[] = {'m', 'a', '.', '\\', 0x00E9, 0x4E2D, 0xD83D, 0xDE00, 0xFFFF, 0x0001};
    const size_t units = 1 + pick(random, 8);
    for (size_t i = 0; i < units; ++i) {
        const unsigned unit = kUnits[pick(random, sizeof kUnits / sizeof kUnits[0])];
        out.push_back(static_cast<unsigned char>(unit));
        out.push_back(static_cast<unsigned char>(unit >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

// A whole new record at `offset` (a record boundary), with its data present.
void insertRecord(Bytes& stream, size_t offset, Random& random) {
    Bytes record;
    appendName(record, random);
    const size_t dataOffset = offset + record.size() + kRecordSizeFieldBytes + kRecordChecksumFieldBytes;
    uint64_t size = interestingSize(random, dataOffset, stream.size());
    if (size > 3 * kDecoderOutputSize) size = pick(random, 3 * kDecoderOutputSize);
    unsigned char field[kRecordSizeFieldBytes];
    storeU64(field, size);
    record.insert(record.end(), field, field + kRecordSizeFieldBytes);
    storeU32(field, static_cast<uint32_t>(random()));
    record.insert(record.end(), field, field + kRecordChecksumFieldBytes);
    const unsigned char fill = static_cast<unsigned char>(random());
    for (uint64_t i = 0; i < size; ++i)
        record.push_back(static_cast<unsigned char>(fill + (i % 251 == 0 ? i : 0)));
    stream.insert(stream.begin() + static_cast<ptrdiff_t>(offset), record.begin(), record.end());
}

void mutateBytes(Bytes& stream) {
    const size_t size = stream.size();
    stream.resize(size + 256 + size / 4);
    stream.resize(LLVMFuzzerMutate(stream.data(), size, stream.size()));
}

void mutateStream(Bytes& stream, Random& random) {
    const Layout layout = parseRecords(stream);
    const size_t count = layout.records.size();
    const Record* record = count == 0 ? nullptr : &layout.records[pick(random, count)];
    switch (pick(random, 8)) {
        case 0:
            if (record != nullptr) return setRecordSize(stream, *record, random);
            break;
        case 1:
            if (record != nullptr) return growName(stream, *record, random);
            break;
        case 2:
            if (layout.hasTerminator) return stream.resize(layout.end);
            stream.push_back(0);
            stream.push_back(0);
            return;
        case 3:
            return insertRecord(
                stream, record != nullptr && record->complete ? record->nameOffset : layout.end, random);
        case 4:
            return stream.resize(pick(random, stream.size() + 1));
        default:
            break;
    }
    mutateBytes(stream);
}

// The record stream of a blob, as far as it decodes. @return false when there is nothing to edit.
bool decodeStream(const uint8_t* data, size_t size, Bytes& stream) {
    static ZSTD_DCtx* decoder = ZSTD_createDCtx();
    if (decoder == nullptr || !hasPayloadSignature(data, size)) return false;
    static unsigned char* decoded = new unsigned char[kMaxEditableStream + 1];
    ZSTD_DCtx_reset(decoder, ZSTD_reset_session_and_parameters);
    ZSTD_inBuffer input{data + kPayloadSignatureSize, size - kPayloadSignatureSize, 0};
    ZSTD_outBuffer output{decoded, kMaxEditableStream + 1, 0};
    // On across frame ends, as the reader goes; a damaged frame still gives the part before the damage.
    while (output.pos < output.size) {
        const size_t before = input.pos + output.pos;
        if (ZSTD_isError(ZSTD_decompressStream(decoder, &output, &input))) break;
        if (input.pos + output.pos == before) break;
    }
    if (output.pos == 0 || output.pos > kMaxEditableStream) return false;
    stream.assign(decoded, decoded + output.pos);
    return true;
}

// Compresses `stream` into one frame, with settings the packer would use most of the time and
// others that the reader must accept (or reject) just the same.
bool appendFrame(Bytes& blob, const unsigned char* stream, size_t size, Random& random) {
    static ZSTD_CCtx* encoder = ZSTD_createCCtx();
    if (encoder == nullptr) return false;
    ZSTD_CCtx_reset(encoder, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(encoder, ZSTD_c_compressionLevel, 1 + static_cast<int>(pick(random, 3)));
    ZSTD_CCtx_setParameter(encoder, ZSTD_c_windowLog, 10 + static_cast<int>(pick(random, 8)));
    ZSTD_CCtx_setParameter(encoder, ZSTD_c_contentSizeFlag, pick(random, 8) == 0);
    ZSTD_CCtx_setParameter(encoder, ZSTD_c_checksumFlag, pick(random, 8) == 0);
    const size_t offset = blob.size();
    blob.resize(offset + ZSTD_compressBound(size));
    const size_t written = ZSTD_compress2(encoder, blob.data() + offset, blob.size() - offset, stream, size);
    if (ZSTD_isError(written)) return false;
    blob.resize(offset + written);
    return true;
}

bool encodeBlob(const Bytes& stream, Random& random, Bytes& blob) {
    blob.assign(kPayloadSignature, kPayloadSignature + kPayloadSignatureSize);
    // Now and then the stream is split over two frames, which the decoder reads one after the other.
    const size_t split = pick(random, 8) == 0 ? pick(random, stream.size() + 1) : stream.size();
    if (!appendFrame(blob, stream.data(), split, random)) return false;
    if (split < stream.size() && !appendFrame(blob, stream.data() + split, stream.size() - split, random))
        return false;
    switch (pick(random, 8)) {
        case 0:  // the frame ends the input
            break;
        case 1:  // something else after the frame
            for (size_t n = 1 + pick(random, 16); n > 0; --n)
                blob.push_back(static_cast<unsigned char>(random()));
            break;
        default: {  // padding and closing count, as the packer writes them
            blob.resize(blob.size() + trailerPadding(blob.size()), 0);
            unsigned char count[kClosingCountSize];
            storeU64(count, blob.size());
            blob.insert(blob.end(), count, count + kClosingCountSize);
        }
    }
    return true;
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    Random random(seed);
    static Bytes stream;
    static Bytes blob;
    if (pick(random, 4) == 0 || !decodeStream(data, size, stream))
        return LLVMFuzzerMutate(data, size, maxSize);
    mutateStream(stream, random);
    if (!encodeBlob(stream, random, blob) || blob.size() > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    memcpy(data, blob.data(), blob.size());
    return blob.size();
}
