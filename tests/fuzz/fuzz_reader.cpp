// libFuzzer target for the container reader. One input is one embedded blob (signature, zstd frame,
// whatever follows); it is read exactly as the launcher's main sequence and entry extraction read
// it: signature check, reader set-up, then record after record the header (name, size, checksum) and
// the data in chunks of at most kWriteChunkSize bytes into writeChunk, a failed read ending as the
// launcher ends (failPayloadRead), then tear-down after the terminator. Nothing is written to disk.
// Then the packer's `list` reads the same input through its own entry (locateBlob, readContainer),
// which runs the same record reader in the form that stops with the frame.
//
// Besides the sanitizers, every run checks that
//   - each byte the reader hands out is the byte that an independent decoder of the same input gives
//     at that offset of the record stream (names, fields and data alike);
//   - a name that the reader returns, or rejects as too long, is really there in the stream;
//   - the reader raises no failure other than its own (a decode failure, an overlong name);
//   - the reader never asks the decoder again and again without either side moving: such a loop
//     would never end, since the reader has no other way out (see __wrap_ZSTD_decompressStream);
//   - the reader's bookkeeping stays inside its output buffer;
//   - `list` agrees with the launcher: where it lists a container, the launcher read the same records
//     (unless it stopped where its input ran out right after a full buffer, a case `list` reads on);
//     where the launcher read a whole container, `list` either lists it or stops at a frame's end.
// A run that hangs in any other way is reported by libFuzzer's -timeout.
//
// Environment: TARVOS_FUZZ_EXPECT=<outcome> makes every input that ends otherwise a crash, so that
// ctest can check the seeds (outcome names in outcomeName()). The empty input, which libFuzzer always
// runs first, is exempt.

#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/launcher_state.h"
#include "packer/inspect_container.h"
#include "payload/container_format.h"
#include "payload/payload_stream.h"
#include "tests/fuzz/fuzz_escape.h"

// The real decoder call, reached through the linker's --wrap=ZSTD_decompressStream.
extern "C" size_t __real_ZSTD_decompressStream(ZSTD_DCtx* context, ZSTD_outBuffer* output,
                                               ZSTD_inBuffer* input);

namespace {

// Bytes the harness asks of the reader in one run before it stops early. Keeps an execution short
// when a tiny frame decodes to gigabytes (zstd's RLE blocks give 128 KiB for four bytes); every code
// path of the reader is reached long before this.
constexpr uint64_t kRequestBudget = uint64_t(64) << 20;

// zstd itself gives up after 16 calls without progress; far beyond that the reader is looping.
constexpr unsigned kMaxCallsWithoutProgress = 64;

// Output per call of the reference decoder. It must be the reader's buffer size: on damaged input
// zstd notices some errors at an offset that depends on the room it is given (a block too large for
// the frame's window is caught only when it doesn't fit), so with other room the reference would
// reject bytes that the reader rightly hands out.
constexpr size_t kReferenceStep = kPayloadOutputSize;

enum class Outcome { complete, budget, missingHeader, allocationFailure, decodeFailure, capacityOverflow };

enum class Phase { setUp, name, record, tearDown };

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::complete:
            return "complete";
        case Outcome::budget:
            return "budget";
        case Outcome::missingHeader:
            return "missing-header";
        case Outcome::allocationFailure:
            return "allocation-failure";
        case Outcome::decodeFailure:
            return "decode-failure";
        case Outcome::capacityOverflow:
            return "capacity-overflow";
    }
    return "?";
}

[[noreturn]] void broken(const char* what) {
    fprintf(stderr, "fuzz: %s\n", what);
    abort();
}

void check(bool condition, const char* what) {
    if (!condition) broken(what);
}

// An independent decode of the same input: plain zstd streaming, grown on demand, so that each byte
// the reader hands out can be compared with the byte that belongs at that offset.
struct Reference {
    ZSTD_DCtx* decoder = nullptr;
    ZSTD_inBuffer input{};
    std::vector<unsigned char> bytes;
    size_t consumed = 0;  // bytes already compared
    bool ended = false;   // no more output can come
};

// Per-run state; plain data only, because a failure jumps over every frame between the failure
// operation and the fuzz entry.
struct Run {
    Phase phase;
    uint64_t requested;
    unsigned callsWithoutProgress;
};

// A record as the launcher read it, for the comparison with `list`.
struct ReadRecord {
    std::u16string name;
    uint64_t size;
    uint32_t checksum;
};

Reference reference;
Run run;
bool payloadInputUsedUp;  // where the launcher's reader stood when it stopped
// The first records the launcher read, for the comparison with `list`, and how many it read in all.
constexpr size_t kComparedRecords = 4096;
std::vector<ReadRecord> launcherRecords;
uint64_t launcherRecordCount;
const char* expected = nullptr;

// A new decoder context for every input, as the reader has: on damaged input zstd's verdict can
// depend on the buffers a context kept from earlier frames, so a reused context may reject bytes that
// a fresh one rightly gives.
void startReference(const uint8_t* data, size_t size) {
    reference.decoder = ZSTD_createDCtx();
    check(reference.decoder != nullptr, "no memory for the reference decoder");
    const size_t skip = size < kPayloadSignatureSize ? size : kPayloadSignatureSize;
    reference.input = ZSTD_inBuffer{data + skip, size - skip, 0};
    reference.bytes.clear();
    reference.consumed = 0;
    reference.ended = false;
}

// @return the next `count` bytes of the record stream, or nullptr when the input doesn't hold them.
const unsigned char* referenceBytes(size_t count) {
    if (reference.consumed > (size_t(1) << 20)) {
        reference.bytes.erase(reference.bytes.begin(), reference.bytes.begin() + reference.consumed);
        reference.consumed = 0;
    }
    unsigned stalls = 0;
    while (reference.bytes.size() - reference.consumed < count && !reference.ended) {
        const size_t old = reference.bytes.size();
        reference.bytes.resize(old + kReferenceStep);
        ZSTD_outBuffer output{reference.bytes.data() + old, kReferenceStep, 0};
        const size_t inputBefore = reference.input.pos;
        const size_t result = __real_ZSTD_decompressStream(reference.decoder, &output, &reference.input);
        // The output of a call that fails is kept too: the reader stops at that error and never hands
        // it out, so keeping it hides nothing.
        reference.bytes.resize(old + output.pos);
        const bool moved = output.pos != 0 || reference.input.pos != inputBefore;
        stalls = moved ? 0 : stalls + 1;
        // With the input used up, a call that doesn't fill the output has flushed all it had.
        const bool drained = reference.input.pos == reference.input.size && output.pos < output.size;
        if (ZSTD_isError(result) || drained || stalls > kMaxCallsWithoutProgress) reference.ended = true;
    }
    if (reference.bytes.size() - reference.consumed < count) return nullptr;
    const unsigned char* bytes = reference.bytes.data() + reference.consumed;
    reference.consumed += count;
    return bytes;
}

void checkReaderState() {
    const PayloadStream& stream = payloadStream;
    check(stream.cursor <= stream.fill, "reader cursor beyond its fill");
    check(stream.fill <= kPayloadOutputSize, "reader fill beyond its output buffer");
    check(stream.input.pos <= stream.input.size, "reader input position beyond the input");
}

void compareBytes(const void* bytes, size_t count) {
    run.requested += count;
    const unsigned char* expectedBytes = referenceBytes(count);
    check(expectedBytes != nullptr, "reader handed out bytes that the input doesn't hold");
    check(memcmp(bytes, expectedBytes, count) == 0, "reader handed out other bytes than the stream holds");
}

// The data sink: every chunk is compared as it arrives; past the budget the run leaves at once.
void compareChunk(void*, const unsigned char* bytes, size_t count) {
    check(bytes == writeChunk && count <= kWriteChunkSize, "reader handed out a chunk outside writeChunk");
    checkReaderState();
    compareBytes(bytes, count);
    if (run.requested > kRequestBudget) escapeToFuzzEntry(FuzzFailure::budgetSpent, nullptr);
}

size_t nameLength() {
    size_t length = 0;
    while (length < kNameCapacity && entryName[length] != 0) ++length;
    return length;
}

bool sameUnit(const unsigned char* bytes, wchar_t unit) {
    return wchar_t(bytes[0] | bytes[1] << 8) == unit;
}

// The name that readRecordHeader just stored, with its terminator, must be the stream's next units.
void compareName() {
    const size_t length = nameLength();
    check(length <= kMaxNameUnits, "entry name longer than the capacity allows");
    run.requested += 2 * (length + 1);
    const unsigned char* units = referenceBytes(2 * (length + 1));
    check(units != nullptr, "reader returned a name that the input doesn't hold");
    for (size_t i = 0; i <= length; ++i)
        check(sameUnit(units + 2 * i, entryName[i]), "reader returned another name");
}

// An overlong name: the stream must really hold kMaxNameUnits + 1 units without a terminator, the
// first kMaxNameUnits of them in entryName.
void compareOverlongName() {
    const unsigned char* units = referenceBytes(2 * (kMaxNameUnits + 1));
    check(units != nullptr, "reader rejected a name as too long that the input doesn't hold");
    for (size_t i = 0; i <= kMaxNameUnits; ++i) {
        check(!sameUnit(units + 2 * i, 0), "reader rejected a name as too long that isn't");
        if (i < kMaxNameUnits) check(sameUnit(units + 2 * i, entryName[i]), "overlong name stored wrongly");
    }
}

// The size and checksum that readRecordHeader returned must be the stream's next bytes.
void compareFields(const RecordHeader& header) {
    unsigned char fields[kRecordSizeFieldBytes + kRecordChecksumFieldBytes];
    storeU64(fields, header.size);
    storeU32(fields + kRecordSizeFieldBytes, header.checksum);
    compareBytes(fields, sizeof fields);
}

std::u16string entryNameText() {
    std::u16string name;
    for (size_t i = 0; entryName[i] != 0; ++i) name.push_back(static_cast<char16_t>(entryName[i]));
    return name;
}

// The launcher's steps from the signature check to the tear-down. Returns only when the stream was
// read to its terminator or the budget ran out between records; every failure, and a budget that runs
// out inside a record's data, leaves through fuzzEscape.
Outcome readAsTheLauncher() {
    run.phase = Phase::setUp;
    if (!checkPayloadSignature()) reportFailure(kMessageMissingHeader);
    if (!openPayloadStream(payloadStream)) reportFailure(kMessageAllocateMemory);
    for (;;) {
        run.phase = Phase::name;
        RecordHeader header;
        const PayloadStatus status = readRecordHeader(payloadStream, entryName, header);
        checkReaderState();
        if (status != PayloadStatus::kRead && status != PayloadStatus::kEnd && header.nameUnits == 0) {
            failPayloadRead(status);
        }
        compareName();
        if (status == PayloadStatus::kEnd) break;
        run.phase = Phase::record;
        if (status != PayloadStatus::kRead) failPayloadRead(status);
        compareFields(header);
        if (launcherRecords.size() < kComparedRecords)
            launcherRecords.push_back(ReadRecord{entryNameText(), header.size, header.checksum});
        ++launcherRecordCount;
        const PayloadStatus data =
            readRecordData(payloadStream, header.size, writeChunk, kWriteChunkSize, compareChunk, nullptr);
        checkReaderState();
        if (data != PayloadStatus::kRead) failPayloadRead(data);
        if (run.requested > kRequestBudget) break;
    }
    run.phase = Phase::tearDown;
    closePayloadStream(payloadStream);
    check(payloadStream.decoder == nullptr && payloadStream.output.dst == nullptr, "tear-down left memory");
    return run.requested > kRequestBudget ? Outcome::budget : Outcome::complete;
}

Outcome classifyFailure() {
    const FuzzFailure failure = fuzzEscape.failure;
    const char* message = fuzzEscape.message;
    if (failure == FuzzFailure::capacityOverflow) {
        check(run.phase == Phase::name, "capacity overflow outside a name");
        compareOverlongName();
        return Outcome::capacityOverflow;
    }
    if (failure == FuzzFailure::budgetSpent) return Outcome::budget;
    check(failure == FuzzFailure::reportFailure, "reader raised a failure that isn't its own");
    if (message == kMessageDecodeData) {
        check(run.phase == Phase::name || run.phase == Phase::record, "decode failure outside the reading");
        return Outcome::decodeFailure;
    }
    if (message == kMessageMissingHeader) return Outcome::missingHeader;
    check(message == kMessageAllocateMemory, "reader reported a failure with another message");
    return Outcome::allocationFailure;
}

// Whatever the way out, the decoder context and the output buffer go, and the process-wide reader
// state starts from zero for the next input, as it does in a fresh launcher process.
void releaseReader() {
    ZSTD_freeDCtx(payloadStream.decoder);
    free(payloadStream.output.dst);
    payloadStream = PayloadStream{};
    payloadBlob = PayloadBlob{};
    ZSTD_freeDCtx(reference.decoder);
    reference.decoder = nullptr;
}

// What `list` makes of the same input, read as its command does: the blob found by locateBlob, or
// for a blob file that isn't one, the whole input. Only blobs at the start are compared with the
// launcher's reading; the launcher's budget bounds what `list` then decodes too.
void compareWithList(const uint8_t* data, size_t size, Outcome launcher) {
    if (launcher == Outcome::budget || launcher == Outcome::missingHeader ||
        launcher == Outcome::allocationFailure)
        return;
    const std::vector<unsigned char> bytes(data, data + size);
    uint64_t offset = 0, length = 0;
    if (!locateBlob(bytes, offset, length)) length = size;
    if (offset != 0) return;
    ContainerListing listing;
    std::string error;
    const bool listed = readContainer(bytes, offset, length, listing, error);
    if (listed) {
        // The launcher's reader asks the decoder again after a full buffer only within one read.
        const bool launcherStoppedAtTheInputEnd = launcher == Outcome::decodeFailure && payloadInputUsedUp;
        check(launcher == Outcome::complete || launcherStoppedAtTheInputEnd,
              "list accepts what the launcher rejects");
        if (launcher == Outcome::complete) {
            check(listing.entries.size() == launcherRecordCount, "list and the launcher read other records");
        }
        check(listing.entries.size() >= launcherRecordCount, "list read fewer records than the launcher");
        for (size_t i = 0; i < launcherRecords.size(); ++i) {
            const ListedEntry& entry = listing.entries[i];
            const ReadRecord& read = launcherRecords[i];
            check(entry.name == read.name && entry.size == read.size && entry.storedChecksum == read.checksum,
                  "list and the launcher read other records");
        }
    } else if (launcher == Outcome::complete) {
        check(
            error == "the record stream ends before its terminator" || error == "the frame header is damaged",
            "list rejects what the launcher reads, for another reason than the frame's end");
    }
}

}  // namespace

// Every decoder call of the reader passes here (the fuzz target is linked with
// --wrap=ZSTD_decompressStream). A call that neither takes input nor gives output changes nothing, so
// a reader that keeps making such calls (or keeps calling after an error) would loop for ever; it is
// reported as soon as that is certain, without waiting for the timeout.
extern "C" size_t __wrap_ZSTD_decompressStream(ZSTD_DCtx* context, ZSTD_outBuffer* output,
                                               ZSTD_inBuffer* input) {
    const size_t outputBefore = output->pos;
    const size_t inputBefore = input->pos;
    const size_t result = __real_ZSTD_decompressStream(context, output, input);
    const bool moved = output->pos != outputBefore || input->pos != inputBefore;
    run.callsWithoutProgress = moved ? 0 : run.callsWithoutProgress + 1;
    check(run.callsWithoutProgress <= kMaxCallsWithoutProgress,
          "reader keeps calling the decoder without progress");
    return result;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    expected = getenv("TARVOS_FUZZ_EXPECT");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    payloadStream = PayloadStream{};
    payloadBlob = PayloadBlob{data, size};
    entryName[0] = 0;
    run = Run{Phase::setUp, 0, 0};
    launcherRecords.clear();
    launcherRecordCount = 0;
    startReference(data, size);

    Outcome outcome;
    fuzzEscape.armed = true;
    fuzzEscape.failure = FuzzFailure::none;
    fuzzEscape.message = nullptr;
    if (setjmp(fuzzEscape.point) == 0) {
        outcome = readAsTheLauncher();
        fuzzEscape.armed = false;
    } else {
        outcome = classifyFailure();
    }
    payloadInputUsedUp = payloadStream.input.pos == payloadStream.input.size;
    releaseReader();
    run.phase = Phase::tearDown;
    compareWithList(data, size, outcome);

    if (expected != nullptr && size != 0 && strcmp(expected, outcomeName(outcome)) != 0) {
        fprintf(stderr, "fuzz: outcome %s, expected %s\n", outcomeName(outcome), expected);
        abort();
    }
    return 0;
}
