// Writes the hand-made part of the fuzz seed corpus: containers the packer never makes, each at one
// of the reader's edges. Usage: tarvos-fuzz-crafted-seeds OUTDIR
// Every container goes to OUTDIR/<outcome>/<name>, where <outcome> is what the fuzz target must see
// when it reads it (complete, decode-failure, capacity-overflow, missing-header); ctest replays each
// folder with that expectation.

#include <sys/stat.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "payload/container_format.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t kOutputBoundary = 131072;  // the reader's output buffer: fields can straddle its end
constexpr size_t kRecordFieldsBytes = kRecordSizeFieldBytes + kRecordChecksumFieldBytes;

std::string outDir;

[[noreturn]] void fail(const std::string& what) {
    fprintf(stderr, "tarvos-fuzz-crafted-seeds: %s\n", what.c_str());
    exit(1);
}

void writeSeed(const std::string& outcome, const std::string& name, const Bytes& blob) {
    const std::string dir = outDir + "/" + outcome;
    mkdir(dir.c_str(), 0777);
    const std::string path = dir + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) fail("can't write " + path);
    const bool written = blob.empty() || fwrite(blob.data(), 1, blob.size(), file) == blob.size();
    if (fclose(file) != 0 || !written) fail("can't write " + path);
}

void appendName(Bytes& stream, const std::u16string& name) {
    for (const char16_t unit : name) {
        stream.push_back(static_cast<unsigned char>(unit));
        stream.push_back(static_cast<unsigned char>(unit >> 8));
    }
    stream.push_back(0);
    stream.push_back(0);
}

// A record whose data is `size` bytes of a simple pattern, or of a pseudo-random sequence that zstd
// can't compress.
void appendRecord(Bytes& stream, const std::u16string& name, size_t size, bool incompressible = false) {
    appendName(stream, name);
    unsigned char field[kRecordSizeFieldBytes];
    storeU64(field, size);
    stream.insert(stream.end(), field, field + kRecordSizeFieldBytes);
    storeU32(field, 0x12345678);
    stream.insert(stream.end(), field, field + kRecordChecksumFieldBytes);
    uint32_t state = 2463534242u;
    for (size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        stream.push_back(static_cast<unsigned char>(incompressible ? state : i % 61));
    }
}

void appendTerminator(Bytes& stream) {
    appendName(stream, u"");
}

struct Frame {
    int windowLog = 10;
    bool contentSize = false;
    bool checksum = false;
};

void appendFrame(Bytes& blob, const unsigned char* stream, size_t size, const Frame& frame) {
    ZSTD_CCtx* encoder = ZSTD_createCCtx();
    if (encoder == nullptr) fail("no memory");
    ZSTD_CCtx_setParameter(encoder, ZSTD_c_compressionLevel, 3);
    ZSTD_CCtx_setParameter(encoder, ZSTD_c_windowLog, frame.windowLog);
    ZSTD_CCtx_setParameter(encoder, ZSTD_c_contentSizeFlag, frame.contentSize);
    ZSTD_CCtx_setParameter(encoder, ZSTD_c_checksumFlag, frame.checksum);
    const size_t offset = blob.size();
    blob.resize(offset + ZSTD_compressBound(size));
    const size_t written = ZSTD_compress2(encoder, blob.data() + offset, blob.size() - offset, stream, size);
    ZSTD_freeCCtx(encoder);
    if (ZSTD_isError(written)) fail(ZSTD_getErrorName(written));
    blob.resize(offset + written);
}

Bytes signature() {
    return Bytes(kPayloadSignature, kPayloadSignature + kPayloadSignatureSize);
}

void appendTrailer(Bytes& blob) {
    blob.resize(blob.size() + trailerPadding(blob.size()), 0);
    unsigned char count[kClosingCountSize];
    storeU64(count, blob.size());
    blob.insert(blob.end(), count, count + kClosingCountSize);
}

// Signature, one frame, padding and closing count: the packer's layout.
Bytes container(const Bytes& stream, const Frame& frame = Frame{}) {
    Bytes blob = signature();
    appendFrame(blob, stream.data(), stream.size(), frame);
    appendTrailer(blob);
    return blob;
}

// Rewrites the window descriptor of the frame right after the signature. Without a content size the
// header has one (magic, descriptor byte, window byte), which makes this a one-byte change.
Bytes withWindowLog(Bytes blob, int windowLog) {
    const size_t descriptor = kPayloadSignatureSize + 4;
    if (blob.size() <= descriptor + 1 || (blob[descriptor] & 0x20) != 0)
        fail("frame has no window descriptor");
    blob[descriptor + 1] = static_cast<unsigned char>((windowLog - 10) << 3);
    return blob;
}

// A first record whose data ends so that the second record, named by `nameUnits` units, starts `before`
// bytes ahead of the reader's first output boundary (odd values split a name unit).
Bytes straddlingStream(size_t before, size_t nameUnits) {
    Bytes stream;
    const size_t firstHeader = 2 * 2 + kRecordFieldsBytes;  // "m" and its terminator, size, checksum
    const size_t secondName = kOutputBoundary - before;
    appendRecord(stream, u"m", secondName - firstHeader);
    appendRecord(stream, std::u16string(nameUnits, u'x'), 40);
    appendTerminator(stream);
    return stream;
}

void writeCompleteSeeds() {
    Bytes stream;
    appendTerminator(stream);
    writeSeed("complete", "terminator-only", container(stream));

    stream.clear();
    appendRecord(stream, std::u16string(kMaxNameUnits, u'n'), 0);
    appendTerminator(stream);
    writeSeed("complete", "name-of-1023-units", container(stream));

    // The size field (8 bytes) and the checksum field (4 bytes) split by the output boundary, behind
    // a one-unit name (4 bytes with its terminator), and a name unit split in the middle.
    writeSeed("complete", "size-field-straddles-output", container(straddlingStream(4 + 3, 1)));
    writeSeed("complete", "checksum-straddles-output", container(straddlingStream(4 + 8 + 2, 1)));
    writeSeed("complete", "name-unit-straddles-output", container(straddlingStream(1, 3)));

    stream.clear();
    appendRecord(stream, u"main.exe", 150000, true);
    appendRecord(stream, u"b", 3);
    appendTerminator(stream);
    writeSeed("complete", "incompressible-data", container(stream, Frame{17, false, false}));

    stream.clear();
    appendRecord(stream, u"main.exe", 5000);
    appendRecord(stream, u"d\\e\u00e9\u4e2d\U0001F600", 70000);
    appendTerminator(stream);
    Bytes blob = signature();
    const size_t split = 5000 + 100;
    appendFrame(blob, stream.data(), split, Frame{});
    appendFrame(blob, stream.data() + split, stream.size() - split, Frame{});
    appendTrailer(blob);
    writeSeed("complete", "two-frames", blob);

    // A skippable frame (magic 0x184D2A50, 4-byte length, contents) before the real one.
    blob = signature();
    const unsigned char skippable[] = {0x50, 0x2A, 0x4D, 0x18, 4, 0, 0, 0, 'p', 'a', 'd', '!'};
    blob.insert(blob.end(), skippable, skippable + sizeof skippable);
    appendFrame(blob, stream.data(), stream.size(), Frame{});
    appendTrailer(blob);
    writeSeed("complete", "skippable-frame-first", blob);

    writeSeed("complete", "content-size-and-checksum", container(stream, Frame{12, true, true}));
    writeSeed("complete", "window-of-2-27", withWindowLog(container(stream), kMaxWindowLog));

    // The frame ends the input: the reader stops at the terminator and never looks further.
    blob = signature();
    appendFrame(blob, stream.data(), stream.size(), Frame{});
    writeSeed("complete", "no-trailer", blob);
}

void writeFailureSeeds() {
    Bytes stream;
    appendRecord(stream, u"main.exe", 100);
    writeSeed("decode-failure", "no-terminator", container(stream));
    Bytes blob = signature();
    appendFrame(blob, stream.data(), stream.size(), Frame{});
    writeSeed("decode-failure", "no-terminator-no-trailer", blob);

    appendRecord(stream, u"more", 200000);
    appendTerminator(stream);
    blob = container(stream, Frame{11, false, false});
    writeSeed("decode-failure", "cut-short",
              Bytes(blob.begin(), blob.begin() + static_cast<ptrdiff_t>(blob.size() / 2)));
    writeSeed("decode-failure", "window-of-2-28", withWindowLog(container(stream), kMaxWindowLog + 1));

    stream.clear();
    appendRecord(stream, u"main.exe", 100);
    storeU64(&stream[2 * 9], 101);  // one byte more than there is
    appendTerminator(stream);
    writeSeed("decode-failure", "data-past-end", container(stream));

    writeSeed("decode-failure", "signature-only", signature());
    blob = signature();
    blob.resize(blob.size() + 8, 0);
    writeSeed("decode-failure", "zeros-after-signature", blob);

    stream.clear();
    appendRecord(stream, std::u16string(kMaxNameUnits + 1, u'n'), 0);
    appendTerminator(stream);
    writeSeed("capacity-overflow", "name-of-1024-units", container(stream));

    stream.clear();
    appendTerminator(stream);
    const Bytes good = container(stream);
    for (size_t i = 0; i < kPayloadSignatureSize; ++i) {
        blob = good;
        blob[i] ^= 0x20;
        writeSeed("missing-header", "signature-byte-" + std::to_string(i) + "-differs", blob);
    }
    writeSeed("missing-header", "two-bytes", Bytes(good.begin(), good.begin() + 2));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) fail("usage: tarvos-fuzz-crafted-seeds OUTDIR");
    outDir = argv[1];
    mkdir(outDir.c_str(), 0777);
    writeCompleteSeeds();
    writeFailureSeeds();
    return 0;
}
