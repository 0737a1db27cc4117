// The container reader: exact counts out of a stream that the decoder hands over in pieces of its own
// choosing, and a clean end with status 2, never a hang, when the blob is damaged.
#include "payload/payload_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "base/launcher_state.h"
#include "payload/container_format.h"
#include "tests/common/case_name.h"
#include "tests/native/test_containers.h"

// Compares the three parts that readRecord() fills in. Like PrintTo below, it stands outside the
// unnamed namespace so that gtest and std::vector can find it through the type of its arguments.
bool operator==(const TestRecord& a, const TestRecord& b) {
    return a.name == b.name && a.data == b.data && a.checksum == b.checksum;
}

// Records can hold megabytes; a failure shows what tells them apart, not every byte.
void PrintTo(const TestRecord& record, std::ostream* out) {
    *out << "{name of " << record.name.size() << " units, " << record.data.size() << " bytes, checksum "
         << record.checksum << "}";
}

namespace {
// Copies the global name buffer up to its zero unit. The buffer holds wide characters, which are
// wider than 16 bits on Linux, so each is narrowed to be comparable with the names in TestRecord.
std::u16string currentEntryName() {
    std::u16string name;
    for (size_t i = 0; entryName[i] != 0; ++i) name.push_back(static_cast<char16_t>(entryName[i]));
    return name;
}

// The tests read through the same global stream that the launcher uses, so each read continues
// where the one before it stopped.
PayloadStatus readBytes(void* destination, size_t count) {
    return readPayload(payloadStream, destination, count);
}

// The callback given to readRecordData. `context` is the record's data string, and each chunk is
// added at its end, so the data grows in the order in which it is read.
void appendChunk(void* context, const unsigned char* bytes, size_t count) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), count);
}

// Reads the next record as the launcher does: the header, then the data in chunks of `piece` bytes.
PayloadStatus readRecord(size_t piece, TestRecord& record) {
    RecordHeader header;
    const PayloadStatus status = readRecordHeader(payloadStream, entryName, header);
    // Anything but kRead, including the regular kEnd, is passed on as it is, and `record` then
    // holds nothing usable.
    if (status != PayloadStatus::kRead) return status;
    record.name = currentEntryName();
    record.checksum = header.checksum;
    // The chunk is never larger than the data, so a `piece` of SIZE_MAX with 300 bytes of data
    // allocates 300 bytes. It is never empty either: a record without data still gets a buffer of
    // one byte.
    std::vector<unsigned char> chunk(
        static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(piece, header.size))));
    return readRecordData(payloadStream, header.size, chunk.data(), chunk.size(), appendChunk, &record.data);
}

// Reads records up to the terminator into `records`. @return what ended the reading: kEnd when the
// stream was whole.
PayloadStatus readRecordsUntilStopped(std::vector<TestRecord>& records, size_t piece = kWriteChunkSize) {
    // Only completed records reach the caller. One that breaks off in its header or data is
    // dropped, and its status ends the loop.
    for (;;) {
        TestRecord record;
        const PayloadStatus status = readRecord(piece, record);
        if (status != PayloadStatus::kRead) return status;
        records.push_back(std::move(record));
    }
}

// Reads every record up to the terminator, which must come.
std::vector<TestRecord> readAllRecords(size_t piece = kWriteChunkSize) {
    std::vector<TestRecord> records;
    // An expectation, because gtest's fatal assertions can only be used in functions that return
    // void. After a failure, the caller still gets the records read so far.
    EXPECT_EQ(readRecordsUntilStopped(records, piece), PayloadStatus::kEnd);
    return records;
}

// What the launcher reports as "couldn't decode attached data".
bool isDecodeFailure(PayloadStatus status) {
    // Two statuses count, because damage can show itself in either way: the decoder rejects the
    // bytes, or the input runs out first. Tests for which the difference matters compare with one
    // status directly.
    return status == PayloadStatus::kDamaged || status == PayloadStatus::kCutShort;
}

PayloadStatus readAllRecordsStatus() {
    std::vector<TestRecord> records;
    return readRecordsUntilStopped(records);
}

// Through EXPECT_PRED1 a failure also prints the status that came back, which a plain EXPECT_TRUE
// would not.
#define EXPECT_DECODE_FAILURE(statement) EXPECT_PRED1(isDecodeFailure, statement)

// reportFailure writes its line to standard output; a death test can only match standard error.
void sendStandardOutputToStandardError() {
    // Flushed before the switch, so text buffered earlier goes to the old standard output and
    // doesn't mix with the message to be matched.
    fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

// The stream and the blob are globals of the launcher, so each test opens the stream anew and
// closes it afterwards. A test calls embed() first and then reads.
class PayloadReader : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(openPayloadStream(payloadStream)); }
    void TearDown() override { closePayloadStream(payloadStream); }

    // Makes `blob` the embedded blob and checks its signature, as the launcher does before reading.
    bool embed(std::string blob) {
        // Kept in the member because payloadBlob only points at the bytes. The pointer is taken
        // after the move, since moving a short string can change the address of its characters.
        blob_ = std::move(blob);
        payloadBlob = {reinterpret_cast<const unsigned char*>(blob_.data()), blob_.size()};
        // When the signature fits, the check also sets the stream's input to the bytes behind it,
        // so reading can begin right after this call.
        return checkPayloadSignature();
    }

    // Where the frame ends by the blob's closing count: the reader must never get past it.
    uint64_t closingCount() const {
        return loadU64(reinterpret_cast<const unsigned char*>(blob_.data()) + blob_.size() -
                       kClosingCountSize);
    }

    // Must stay unchanged for as long as the stream is read, because the decoder's input points
    // into it.
    std::string blob_;
};

// --- Signature ---------------------------------------------------------------------------------------

struct SignatureCase {
    const char* name;
    std::string bytes;
    bool accepted;
};

std::ostream& operator<<(std::ostream& out, const SignatureCase& c) {
    return out << c.name;
}

// Each of the three bytes is wrong once, so a check that skips one of them is noticed.
// "SignatureOnly" is accepted: the check looks no further than the signature, and the missing
// frame is left for the first read to find.
const SignatureCase kSignatureCases[] = {
    {"Intact", "XQZ" + storedFrame("", 16), true},
    {"SignatureOnly", "XQZ", true},
    {"FirstByteDiffers", "YQZ" + storedFrame("", 16), false},
    {"SecondByteDiffers", "XRZ" + storedFrame("", 16), false},
    {"ThirdByteDiffers", "XQY" + storedFrame("", 16), false},
    {"LowerCase", "xqz" + storedFrame("", 16), false},
    {"TwoBytes", "XQ", false},
    {"Empty", "", false},
};

class PayloadSignature : public PayloadReader, public testing::WithParamInterface<SignatureCase> {};

TEST_P(PayloadSignature, IsCheckedBeforeAnyDecoding) {
    const SignatureCase& c = GetParam();
    EXPECT_EQ(embed(c.bytes), c.accepted);
    if (c.accepted) {
        // Decoding has to start right behind the signature with nothing consumed, and the rest of
        // the blob is its whole input.
        EXPECT_EQ(payloadStream.input.src, payloadBlob.start + kPayloadSignatureSize);
        EXPECT_EQ(payloadStream.input.size, c.bytes.size() - kPayloadSignatureSize);
        EXPECT_EQ(payloadStream.input.pos, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Blobs, PayloadSignature, testing::ValuesIn(kSignatureCases), CaseName());

TEST_F(PayloadReader, SignatureCheckKeepsToTheBlobLength) {
    blob_ = "XQZ";
    // All three right bytes are in memory, but the blob is said to have only two. A check that
    // ignored the length would find the "Z" and accept it.
    payloadBlob = {reinterpret_cast<const unsigned char*>(blob_.data()), 2};
    EXPECT_FALSE(checkPayloadSignature());
}

// --- Records read back exactly -----------------------------------------------------------------------

enum class Framing {
    // The same records are put into each kind of frame, since the place where a decoder output
    // ends must make no difference to what is read.
    kWrittenByPacker,
    kStoredBlocks,              // 100000-byte blocks: decoder outputs end inside blocks
    kCompressedWithoutTrailer,  // the decoder's input ends with the frame
    kAfterEmptyFrames,          // decode calls that give no output come first
};

// Apart from kWrittenByPacker, which uses the packer's own writer, the containers are put together
// by hand around the same record stream. That gives frames the packer wouldn't be asked for here.
std::string containerFor(const std::vector<TestRecord>& records, Framing framing) {
    const std::string stream = recordStream(records);
    switch (framing) {
        case Framing::kWrittenByPacker:
            return writtenContainer(records);
        case Framing::kStoredBlocks:
            return blobAround(storedFrame(stream, 100000));
        case Framing::kCompressedWithoutTrailer:
            return blobAround(compressedFrame(stream), false);
        case Framing::kAfterEmptyFrames:
            // Three frames without content come first: a stored one, a skippable one and a
            // compressed one. The reader has to go on past all of them instead of taking a decode
            // call without output for the end.
            return blobAround(storedFrame("", 16) + skippableFrame(24) + compressedFrame("") +
                              compressedFrame(stream));
    }
    return "";
}

// The result is appended to the record case's name, so it may hold only characters that gtest
// allows in test names.
const char* framingName(Framing framing) {
    switch (framing) {
        case Framing::kWrittenByPacker:
            return "WrittenByPacker";
        case Framing::kStoredBlocks:
            return "StoredBlocks";
        case Framing::kCompressedWithoutTrailer:
            return "CompressedWithoutTrailer";
        case Framing::kAfterEmptyFrames:
            return "AfterEmptyFrames";
    }
    return "";
}

// Each row makes its records only when its tests run.
struct RecordsCase {
    const char* name;
    // A plain function pointer; the lambdas in the table convert to it because they capture
    // nothing.
    std::vector<TestRecord> (*records)();
};

std::ostream& operator<<(std::ostream& out, const RecordsCase& c) {
    return out << c.name;
}

// Makes 2000 records with 0 to 52 bytes of data, so header fields fall at many different offsets
// and empty data comes up regularly. The last name unit, 0x4E00 + i, is different for each record,
// and the multiplication wraps modulo 2^32 to spread the checksums over the whole range.
std::vector<TestRecord> manySmallRecords() {
    std::vector<TestRecord> records;
    for (uint32_t i = 0; i < 2000; ++i) {
        std::u16string name = u"dir\\f";
        name += static_cast<char16_t>(u'A' + i % 26);
        name += static_cast<char16_t>(0x4E00 + i);
        records.push_back({name, noiseBytes(i % 53, i + 1), i * 2654435761u});
    }
    return records;
}

// The sizes sit around the decoder's output buffer. The name "a" and the fixed fields take 16
// bytes, so data of exactly one buffer ends 16 bytes into the second output, and one byte more
// ends at 17. The name rows go up to the longest name allowed and include a character that takes
// two UTF-16 units. The checksum row has 0 and 0xFFFFFFFF, which the reader must hand on without
// judging them.
const RecordsCase kRecordsCases[] = {
    {"OneSmallRecord",
     [] {
         return std::vector<TestRecord>{{u"app.exe", "MZ\x90 main program", 0x12345678}};
     }},
    {"EmptyData",
     [] {
         return std::vector<TestRecord>{
             {u"app.exe", textBytes(100, 1), 7}, {u"empty.txt", "", 1}, {u"last", "x", 2}};
     }},
    {"DataFillsOneBuffer",
     [] {
         return std::vector<TestRecord>{{u"a", noiseBytes(kPayloadOutputSize, 2), 3}};
     }},
    {"DataOneByteMoreThanABuffer",
     [] {
         return std::vector<TestRecord>{{u"a", noiseBytes(kPayloadOutputSize + 1, 3), 4}};
     }},
    {"ManyBuffers",
     [] {
         return std::vector<TestRecord>{{u"big.bin", noiseBytes(5 * kPayloadOutputSize + 17, 4), 5},
                                        {u"text.txt", textBytes(1 << 20, 5), 6}};
     }},
    {"NestedAndNonAsciiNames",
     [] {
         return std::vector<TestRecord>{{u"bin\\app.exe", "main", 1},
                                        {u"donn\u00E9es\\\u00E9t\u00E9.txt", "accents", 2},
                                        {u"\u65E5\u672C\\\u8A9E.txt", "cjk", 3},
                                        {u"\U0001F600.txt", "surrogates", 4},
                                        {u"x\\y\\z\\w\\deep.bin", noiseBytes(300, 6), 5}};
     }},
    {"NameOf1023Units",
     [] {
         return std::vector<TestRecord>{{longName(kMaxNameUnits), "long", 9}};
     }},
    {"StoredChecksumsAsWritten",
     [] {
         return std::vector<TestRecord>{
             {u"zero", "a", 0}, {u"one", "b", 1}, {u"top", "c", 0xFFFFFFFF}, {u"high", "d", 0x80000000}};
     }},
    {"ManySmallRecords", manySmallRecords},
};

// Runs each set of records through each framing. The three tests below differ only in the size of
// the pieces asked for, which must not change the result.
class RecordsReadBack : public PayloadReader,
                        public testing::WithParamInterface<std::tuple<RecordsCase, Framing>> {
  protected:
    const std::vector<TestRecord>& records() const { return records_; }
    bool embedContainer() {
        // Kept so that the records read back are compared with the very ones that were packed.
        records_ = std::get<0>(GetParam()).records();
        return embed(containerFor(records_, std::get<1>(GetParam())));
    }

    // The terminator was the last thing read: the zero bytes and the closing count after the frame stay
    // unread.
    void expectTrailerUnread() const {
        // This framing has no closing count, so there is no bound to compare with.
        if (std::get<1>(GetParam()) == Framing::kCompressedWithoutTrailer) return;
        // input.pos counts from behind the signature, while the closing count is measured against
        // the blob, so the signature's size is added.
        EXPECT_LE(kPayloadSignatureSize + payloadStream.input.pos, closingCount());
    }

    std::vector<TestRecord> records_;
};

TEST_P(RecordsReadBack, InWriteChunks) {
    ASSERT_TRUE(embedContainer());
    EXPECT_EQ(readAllRecords(kWriteChunkSize), records());
    expectTrailerUnread();
}

TEST_P(RecordsReadBack, EachFieldInOneCall) {
    ASSERT_TRUE(embedContainer());
    // readRecord() limits the piece to the size of the data, so here each record's data is asked
    // for in a single call, even when it spans several decoder outputs.
    EXPECT_EQ(readAllRecords(SIZE_MAX), records());
    expectTrailerUnread();
}

TEST_P(RecordsReadBack, InSevenBytePieces) {
    ASSERT_TRUE(embedContainer());
    // Seven doesn't divide the buffer size, so the pieces cross the output boundaries at changing
    // offsets.
    EXPECT_EQ(readAllRecords(7), records());
    expectTrailerUnread();
}

// Nine sets of records and four framings give 36 rows for each test, with names such as
// "EmptyDataStoredBlocks".
INSTANTIATE_TEST_SUITE_P(Containers, RecordsReadBack,
                         testing::Combine(testing::ValuesIn(kRecordsCases),
                                          testing::Values(Framing::kWrittenByPacker, Framing::kStoredBlocks,
                                                          Framing::kCompressedWithoutTrailer,
                                                          Framing::kAfterEmptyFrames)),
                         [](const testing::TestParamInfo<std::tuple<RecordsCase, Framing>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    framingName(std::get<1>(info.param));
                         });

// The premise of the AfterEmptyFrames rows: each leading frame costs a decode call that gives nothing.
TEST(PayloadPremise, FramesWithoutContentGiveDecodeCallsWithoutOutput) {
    const std::string leading = storedFrame("", 16) + skippableFrame(24) + compressedFrame("");
    // A frame with content follows, so the decoder still has input after the last empty frame, as
    // it does in the AfterEmptyFrames containers.
    const std::string frames = leading + compressedFrame("data");
    ZSTD_DCtx* decoder = ZSTD_createDCtx();
    std::vector<unsigned char> output(kPayloadOutputSize);
    ZSTD_inBuffer in = {frames.data(), frames.size(), 0};
    int callsWithoutOutput = 0;
    // Stops once the leading frames are consumed; the output of the frame behind them is not
    // counted.
    while (in.pos < leading.size()) {
        ZSTD_outBuffer out = {output.data(), output.size(), 0};
        ASSERT_FALSE(ZSTD_isError(ZSTD_decompressStream(decoder, &out, &in)));
        if (out.pos == 0) ++callsWithoutOutput;
    }
    ZSTD_freeDCtx(decoder);
    // One call for each leading frame. If zstd passed over several in one call, the
    // AfterEmptyFrames rows would no longer test what they are meant to.
    EXPECT_EQ(callsWithoutOutput, 3);
}

TEST_F(PayloadReader, ContainerOfOnlyTheTerminator) {
    ASSERT_TRUE(embed(writtenContainer({})));
    // A mark left in the buffer: the check for an empty name below passes only if the reader
    // writes the terminator's zero there.
    entryName[0] = L'#';
    RecordHeader header;
    EXPECT_EQ(readRecordHeader(payloadStream, entryName, header), PayloadStatus::kEnd);
    EXPECT_EQ(entryName[0], L'\0');
    EXPECT_LE(kPayloadSignatureSize + payloadStream.input.pos, closingCount());
}

TEST_F(PayloadReader, StreamOfOnlyTheTerminatorWithoutTrailer) {
    // The input ends together with the terminator, so the reader must report the end without
    // asking the decoder for more.
    ASSERT_TRUE(embed(blobAround(storedFrame(recordStream({}), 16), false)));
    RecordHeader header;
    EXPECT_EQ(readRecordHeader(payloadStream, entryName, header), PayloadStatus::kEnd);
    EXPECT_EQ(entryName[0], L'\0');
}

// --- Decoder output boundaries ------------------------------------------------------------------------

class StraddlingRead : public PayloadReader, public testing::WithParamInterface<size_t> {};

// An 8-byte read with `before` of its bytes at the end of one decoder output and the rest at the start
// of the next.
TEST_P(StraddlingRead, IsServedFromBothOutputsInOrder) {
    const size_t before = GetParam();
    const std::string stream = noiseBytes(2 * kPayloadOutputSize, 11);
    ASSERT_TRUE(embed(blobAround(compressedFrame(stream))));
    // Reads up to `before` bytes from the end of the first output. With 3, that is 131072 - 3 =
    // 131069 bytes; the next read then takes 3 bytes here and 5 from the second output, which
    // leaves the cursor at 5.
    std::string skipped(kPayloadOutputSize - before, '\0');
    ASSERT_EQ(readBytes(&skipped[0], skipped.size()), PayloadStatus::kRead);
    // Confirms the starting position. If the decoder had filled less than a whole buffer, the next
    // read might not cross a boundary at all.
    ASSERT_EQ(payloadStream.fill, kPayloadOutputSize);
    ASSERT_EQ(payloadStream.cursor, kPayloadOutputSize - before);

    char straddling[8];
    ASSERT_EQ(readBytes(straddling, sizeof straddling), PayloadStatus::kRead);
    // The content is noise, so bytes that are lost, repeated or in the wrong order show up in the
    // comparison.
    EXPECT_EQ(std::string(straddling, 8), stream.substr(kPayloadOutputSize - before, 8));
    EXPECT_EQ(payloadStream.cursor, 8 - before);
}

// The range leaves out its upper end, so the splits run from 1 to 7, which are all the ways to
// divide 8 bytes with some on both sides.
INSTANTIATE_TEST_SUITE_P(Splits, StraddlingRead, testing::Range<size_t>(1, 8),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return std::to_string(info.param) + "BytesBeforeTheBoundary";
                         });

TEST_F(PayloadReader, SizeFieldAcrossTwoDecoderOutputs) {
    // Record 1 takes 4 + 12 + 131051 bytes and the second name 4 more, so the second size field starts
    // one byte before the end of the first output.
    const std::vector<TestRecord> records = {{u"a", noiseBytes(131051, 12), 1},
                                             {u"b", textBytes(0x0A0B, 13), 2}};
    ASSERT_TRUE(embed(writtenContainer(records)));
    TestRecord first;
    ASSERT_EQ(readRecord(kWriteChunkSize, first), PayloadStatus::kRead);
    EXPECT_EQ(first, records[0]);
    // The second name, read as the header reader reads it: unit by unit.
    unsigned char unit[2];
    ASSERT_EQ(readBytes(unit, 2), PayloadStatus::kRead);
    ASSERT_EQ(unit[0], 'b');
    ASSERT_EQ(readBytes(unit, 2), PayloadStatus::kRead);
    ASSERT_EQ(unit[0] | unit[1], 0);
    ASSERT_EQ(payloadStream.fill, kPayloadOutputSize);
    // 4 + 12 + 131051 + 4 = 131071 bytes have been read, so a single byte of the first output is
    // left.
    ASSERT_EQ(payloadStream.cursor, kPayloadOutputSize - 1);

    unsigned char size[kRecordSizeFieldBytes];
    ASSERT_EQ(readBytes(size, sizeof size), PayloadStatus::kRead);
    // 0x0A0B has two different bytes other than zero, so a byte lost or swapped at the boundary
    // changes the value.
    EXPECT_EQ(loadU64(size), 0x0A0Bu);
    // One byte of the eight came from the old output and seven from the new one.
    EXPECT_EQ(payloadStream.cursor, 7u);
}

// Streams that end exactly where an output buffer is full, read without records in between.
struct WholeStreamCase {
    const char* name;
    size_t bytes;
    bool compressed;
    size_t blockSize;  // for stored frames
    // Whether zero bytes and a closing count follow the frame. Without them the decoder's input
    // ends exactly with the frame.
    bool trailer;
};

std::ostream& operator<<(std::ostream& out, const WholeStreamCase& c) {
    return out << c.name;
}

// A stream that ends with a full buffer is the delicate case: the reader can't tell from the
// buffer whether more is to come. The rows combine it with frames that end the input and frames
// that don't, and with 100000-byte blocks that don't line up with the buffer. The last row, five
// bytes short, is the ordinary case for comparison.
const WholeStreamCase kWholeStreamCases[] = {
    {"OneBufferStoredWithoutTrailer", kPayloadOutputSize, false, kPayloadOutputSize, false},
    {"ThreeBuffersStoredWithoutTrailer", 3 * kPayloadOutputSize, false, kPayloadOutputSize, false},
    {"ThreeBuffersOddBlocksWithoutTrailer", 3 * kPayloadOutputSize, false, 100000, false},
    {"ThreeBuffersCompressedWithoutTrailer", 3 * kPayloadOutputSize, true, 0, false},
    {"ThreeBuffersCompressedWithTrailer", 3 * kPayloadOutputSize, true, 0, true},
    {"ThreeBuffersStoredWithTrailer", 3 * kPayloadOutputSize, false, kPayloadOutputSize, true},
    {"NotAMultipleCompressedWithoutTrailer", 3 * kPayloadOutputSize - 5, true, 0, false},
};

class WholeStream : public PayloadReader, public testing::WithParamInterface<WholeStreamCase> {
  protected:
    void SetUp() override {
        // The base class opens the stream, which has to happen before embed() gives it any input.
        PayloadReader::SetUp();
        const WholeStreamCase& c = GetParam();
        // Half text and half noise, so a compressed frame gets data that shrinks and data that
        // doesn't. Subtracting the first half keeps odd sizes exact: 393211 bytes are 196605 +
        // 196606.
        stream_ = textBytes(c.bytes / 2, 21) + noiseBytes(c.bytes - c.bytes / 2, 22);
        const std::string frame = c.compressed ? compressedFrame(stream_) : storedFrame(stream_, c.blockSize);
        ASSERT_TRUE(embed(blobAround(frame, c.trailer)));
    }
    std::string stream_;
};

TEST_P(WholeStream, ReadsInOneCall) {
    std::string read(stream_.size(), '\0');
    ASSERT_EQ(readBytes(&read[0], read.size()), PayloadStatus::kRead);
    // Compared as a bool so that a failure doesn't print hundreds of kilobytes.
    EXPECT_TRUE(read == stream_);
}

TEST_P(WholeStream, ReadsInEightBytePieces) {
    std::string read(stream_.size(), '\0');
    // The last piece can be shorter: 393211 bytes leave 3 after the eights.
    for (size_t at = 0; at < read.size(); at += 8)
        ASSERT_EQ(readBytes(&read[at], std::min<size_t>(8, read.size() - at)), PayloadStatus::kRead);
    EXPECT_TRUE(read == stream_);
}

TEST_P(WholeStream, OneByteMoreInTheSameCallFails) {
    // One byte more than the stream has. The call must fail as a whole instead of reporting
    // success with a byte missing.
    std::string read(stream_.size() + 1, '\0');
    EXPECT_DECODE_FAILURE(readBytes(&read[0], read.size()));
}

TEST_P(WholeStream, OneByteMoreInTheNextCallFails) {
    std::string read(stream_.size(), '\0');
    // The stream's last byte must be delivered without trouble; only asking for one beyond it is
    // an error.
    ASSERT_EQ(readBytes(&read[0], read.size()), PayloadStatus::kRead);
    char more;
    EXPECT_DECODE_FAILURE(readBytes(&more, 1));
}

INSTANTIATE_TEST_SUITE_P(Streams, WholeStream, testing::ValuesIn(kWholeStreamCases), CaseName());

// A frame cut right after a block leaves the decoder holding output that didn't fit when its input ran
// out. Within one read, a decode call that filled the buffer is followed by one more, which hands that
// output over before the cut is noticed.
TEST_F(PayloadReader, OutputHeldWhenTheInputRunsOutIsStillServed) {
    const std::string stream = noiseBytes(3 * kPayloadOutputSize, 23);
    const std::string frame = storedFrame(stream, 100000);
    // Six bytes of frame header, then two blocks, each with a 3-byte block header and 100000
    // bytes: 200012 bytes in all.
    const size_t twoBlocks = 6 + 2 * (3 + 100000);
    ASSERT_TRUE(embed(blobAround(frame.substr(0, twoBlocks), false)));
    // Everything in the two blocks. The first 131072 bytes fill the buffer, and the other 68928
    // are what the decoder still holds.
    std::string read(200000, '\0');
    ASSERT_EQ(readBytes(&read[0], read.size()), PayloadStatus::kRead);
    EXPECT_TRUE(read == stream.substr(0, read.size()));
    // No input is left, so the second part really came out of the decoder's own store.
    EXPECT_EQ(payloadStream.input.pos, payloadStream.input.size);
    char more;
    // Exactly kCutShort: the decoder found nothing wrong with the bytes, there just weren't enough
    // of them.
    EXPECT_EQ(readBytes(&more, 1), PayloadStatus::kCutShort);
}

// --- Entry names ----------------------------------------------------------------------------------------

class EntryNameLength : public PayloadReader, public testing::WithParamInterface<size_t> {};

TEST_P(EntryNameLength, UpTo1023UnitsIsReadAnyLongerAborts) {
    const size_t units = GetParam();
    const std::vector<TestRecord> records = {{longName(units), "data", 5}};
    ASSERT_TRUE(embed(writtenContainer(records)));
    if (units <= kMaxNameUnits) {
        EXPECT_EQ(readAllRecords(), records);
    } else {
        RecordHeader header;
        EXPECT_EQ(readRecordHeader(payloadStream, entryName, header), PayloadStatus::kNameTooLong);
        // The buffer holds the first 1023 units and its closing zero even after the refusal, so a
        // name of 5000 units doesn't write past its end.
        EXPECT_EQ(currentEntryName(), longName(units).substr(0, kMaxNameUnits));
    }
}

// The limit with its neighbours on both sides, the shortest name, and one several times too long.
INSTANTIATE_TEST_SUITE_P(Units, EntryNameLength, testing::Values(1, 1022, 1023, 1024, 1025, 5000),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return std::to_string(info.param) + "Units";
                         });

// --- Damaged blobs ---------------------------------------------------------------------------------------

const std::vector<TestRecord>& smallRecords() {
    // Built on the first call, so the functions that derive frames from it can be used while gtest
    // is still collecting its test parameters.
    static const std::vector<TestRecord> records = {{u"app.exe", textBytes(300, 31), 0x11111111},
                                                    {u"lib\\b.dll", noiseBytes(40, 32), 0x22222222},
                                                    {u"empty", "", 1}};
    return records;
}

// The frame of the packer's container for smallRecords(), without signature and trailer.
const std::string& smallFrame() {
    // Compressed once and shared, so the rows made from its length and the tests that cut it refer
    // to the same bytes.
    static const std::string frame = [] {
        const std::string blob = writtenContainer(smallRecords());
        const size_t size = ZSTD_findFrameCompressedSize(blob.data() + kPayloadSignatureSize, blob.size());
        return blob.substr(kPayloadSignatureSize, size);
    }();
    return frame;
}

class FrameCutShort : public PayloadReader, public testing::WithParamInterface<size_t> {};

// With nothing after the cut, the decoder's input runs out while bytes are still wanted.
TEST_P(FrameCutShort, EndsWithStatus2) {
    // Cut without a trailer, so no other bytes can take the place of those removed.
    ASSERT_TRUE(embed(blobAround(smallFrame().substr(0, GetParam()), false)));
    EXPECT_DECODE_FAILURE(readAllRecordsStatus());
}

// One test for each shorter length, from nothing at all to just the last byte missing. The full
// length is outside the range and is tested below.
INSTANTIATE_TEST_SUITE_P(EveryLength, FrameCutShort, testing::Range<size_t>(0, smallFrame().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return "Keeping" + std::to_string(info.param) + "Bytes";
                         });

// The control for the cuts above: the same frame, also without trailer, reads back when nothing is
// removed, so those failures come from the cut alone.
TEST_F(PayloadReader, SmallFrameUncutReadsBack) {
    ASSERT_TRUE(embed(blobAround(smallFrame(), false)));
    EXPECT_EQ(readAllRecords(), smallRecords());
}

struct LargeCutCase {
    const char* name;
    size_t bytes;      // kept from the start of the frame,
    size_t permille;   // and this share of the frame on top,
    size_t lessBytes;  // less these
};

std::ostream& operator<<(std::ostream& out, const LargeCutCase& c) {
    return out << c.name;
}

// The first two rows keep a fixed number of bytes and the others a share of the frame.
// "LastByteMissing" takes 1000 thousandths, the whole frame, less one byte.
const LargeCutCase kLargeCutCases[] = {
    {"MagicOnly", 4, 0, 0}, {"FrameHeaderOnly", 6, 0, 0}, {"Quarter", 0, 250, 0},
    {"Half", 0, 500, 0},    {"ThreeQuarters", 0, 750, 0}, {"LastByteMissing", 0, 1000, 1},
};

class LargeFrameCutShort : public PayloadReader, public testing::WithParamInterface<LargeCutCase> {};

TEST_P(LargeFrameCutShort, EndsWithStatus2) {
    // 900000 bytes of data span several decoder outputs, so the later cuts come after the reader
    // has already handed out whole buffers.
    const std::vector<TestRecord> records = {{u"app.exe", textBytes(600000, 41), 1},
                                             {u"data.bin", noiseBytes(300000, 42), 2}};
    const std::string frame = compressedFrame(recordStream(records));
    const LargeCutCase& c = GetParam();
    // For "Quarter" and a frame of 400000 bytes this gives 0 + 400000 * 250 / 1000 - 0 = 100000.
    const size_t kept = c.bytes + frame.size() * c.permille / 1000 - c.lessBytes;
    ASSERT_TRUE(embed(blobAround(frame.substr(0, kept), false)));
    EXPECT_DECODE_FAILURE(readAllRecordsStatus());
}

INSTANTIATE_TEST_SUITE_P(Cuts, LargeFrameCutShort, testing::ValuesIn(kLargeCutCases), CaseName());

// The frame is whole but its record stream stops early: inside a name, a field or the data, or before the
// terminator. With the trailer the decoder rejects the zero bytes as a new frame; without it, the input
// runs out.
const std::string& smallStream() {
    // Short on purpose, since there are two tests for each of its lengths. Both records have data,
    // so the cuts fall in every kind of field.
    static const std::string stream = recordStream({{u"app.exe", "12345", 1}, {u"b", "xyz", 2}});
    return stream;
}

class StreamCutShort : public PayloadReader, public testing::WithParamInterface<std::tuple<size_t, bool>> {};

TEST_P(StreamCutShort, EndsWithStatus2) {
    const size_t kept = std::get<0>(GetParam());
    // The stream is cut before it is compressed, so the frame itself is valid and only the reader
    // can notice that something is missing.
    ASSERT_TRUE(embed(blobAround(compressedFrame(smallStream().substr(0, kept)), std::get<1>(GetParam()))));
    EXPECT_DECODE_FAILURE(readAllRecordsStatus());
}

INSTANTIATE_TEST_SUITE_P(EveryLength, StreamCutShort,
                         testing::Combine(testing::Range<size_t>(0, smallStream().size()), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<size_t, bool>>& info) {
                             return "Keeping" + std::to_string(std::get<0>(info.param)) + "Bytes" +
                                    (std::get<1>(info.param) ? "WithTrailer" : "WithoutTrailer");
                         });

class MissingTerminator : public PayloadReader, public testing::WithParamInterface<bool> {};

// Every record is read in full; the failure comes when the next name is wanted.
TEST_P(MissingTerminator, FailsAtTheNameAfterTheLastRecord) {
    const bool trailer = GetParam();
    // The variant with a trailer comes from the packer's own writer, told to leave out the
    // terminator; the other is put together by hand, because that writer adds the trailer.
    const std::string blob = trailer
                                 ? writtenContainer(smallRecords(), false)
                                 : blobAround(compressedFrame(recordStream(smallRecords(), false)), false);
    ASSERT_TRUE(embed(blob));
    std::vector<TestRecord> records;
    EXPECT_DECODE_FAILURE(readRecordsUntilStopped(records));
    // The failure must not cost any of the records before it: all of them were complete.
    EXPECT_EQ(records, smallRecords());
}

INSTANTIATE_TEST_SUITE_P(Blobs, MissingTerminator, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WrittenByPacker")
                                               : std::string("WithoutTrailer");
                         });

// The window is the one frame parameter the decoder may refuse: 2^27 bytes is its default limit.
struct WindowCase {
    const char* name;
    int windowLog;
    bool accepted;
};

std::ostream& operator<<(std::ostream& out, const WindowCase& c) {
    return out << c.name;
}

// The rows sit directly on both sides of the limit: 27 is still accepted and 28 is the first to be
// refused. 17 is an ordinary small window, and 31 lies far beyond the limit.
const WindowCase kWindowCases[] = {
    {"Window2To17", 17, true},
    {"Window2To27", 27, true},
    {"Window2To28", 28, false},
    {"Window2To31", 31, false},
};

class FrameWindow : public PayloadReader, public testing::WithParamInterface<WindowCase> {};

TEST_P(FrameWindow, WithinTheDefaultLimitDecodes) {
    const WindowCase& c = GetParam();
    ASSERT_TRUE(
        embed(blobAround(storedFrame(recordStream(smallRecords()), kPayloadOutputSize, c.windowLog))));
    if (c.accepted) {
        EXPECT_EQ(readAllRecords(), smallRecords());
    } else {
        EXPECT_DECODE_FAILURE(readAllRecordsStatus());
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, FrameWindow, testing::ValuesIn(kWindowCases), CaseName());

TEST_F(PayloadReader, ZeroBytesAfterTheSignatureFail) {
    ASSERT_TRUE(embed(blobAround(std::string(16, '\0'), false)));
    RecordHeader header;
    // Exactly kDamaged: sixteen zero bytes are enough for the decoder to see that no frame begins
    // here, so this isn't a matter of missing input.
    EXPECT_EQ(readRecordHeader(payloadStream, entryName, header), PayloadStatus::kDamaged);
}

TEST_F(PayloadReader, ReadingNothingNeedsNoInput) {
    ASSERT_TRUE(embed("XQZ"));
    // A read of zero bytes succeeds before the stream is touched, even with a null destination and
    // no input.
    EXPECT_EQ(readBytes(nullptr, 0), PayloadStatus::kRead);
    EXPECT_EQ(payloadStream.input.pos, 0u);
    char byte;
    // The same empty input fails as soon as one byte is wanted.
    EXPECT_EQ(readBytes(&byte, 1), PayloadStatus::kCutShort);
}

// --- A reader that ends with the frame, as the packer's listing reads ------------------------------------

class ListingReader : public PayloadReader {
  protected:
    void SetUp() override {
        PayloadReader::SetUp();
        // Set after the base class has opened the stream. It makes the reader stop at the end of
        // the first frame instead of decoding what follows.
        payloadStream.endsWithFrame = true;
    }
    void TearDown() override {
        // The stream is a global, so the flag is taken back; otherwise later tests would no longer
        // read as the launcher does.
        payloadStream.endsWithFrame = false;
        PayloadReader::TearDown();
    }
};

TEST_F(ListingReader, ReadsWhatTheLauncherReads) {
    ASSERT_TRUE(embed(writtenContainer(smallRecords())));
    // For a whole container the flag makes no difference, because the terminator is reached before
    // the frame ends.
    EXPECT_EQ(readAllRecords(), smallRecords());
    EXPECT_LE(kPayloadSignatureSize + payloadStream.input.pos, closingCount());
}

// The launcher decodes the zero bytes after the frame and fails on them; the listing names the cause.
TEST_F(ListingReader, StreamWithoutTerminatorEndsWithTheFrame) {
    ASSERT_TRUE(embed(writtenContainer(smallRecords(), false)));
    std::vector<TestRecord> records;
    // The launcher's reader reports a decode failure for this same container (MissingTerminator);
    // here the separate status tells that the frame was sound and the records stopped.
    EXPECT_EQ(readRecordsUntilStopped(records), PayloadStatus::kFrameEnded);
    EXPECT_EQ(records, smallRecords());
}

TEST_F(ListingReader, RecordsInASecondFrameAreNotRead) {
    const std::string stream = recordStream(smallRecords());
    ASSERT_TRUE(
        embed(blobAround(compressedFrame(stream.substr(0, 30)) + compressedFrame(stream.substr(30)))));
    std::vector<TestRecord> records;
    EXPECT_EQ(readRecordsUntilStopped(records), PayloadStatus::kFrameEnded);
    // The first record never gets complete within the first frame, so nothing may be handed out.
    EXPECT_TRUE(records.empty());
}

TEST_F(PayloadReader, RecordsInASecondFrameAreReadByTheLauncher) {
    const std::string stream = recordStream(smallRecords());
    ASSERT_TRUE(
        embed(blobAround(compressedFrame(stream.substr(0, 30)) + compressedFrame(stream.substr(30)))));
    // The same blob as in the test before. Without the flag, the reader goes on into the second
    // frame and joins the two halves of the record.
    EXPECT_EQ(readAllRecords(), smallRecords());
}

// The frame of OutputHeldWhenTheInputRunsOutIsStillServed, read in two reads: the first ends with the
// buffer that the last decode call filled, so the output the decoder still holds is wanted only by the
// second read.
class HeldOutput : public testing::WithParamInterface<bool>, public PayloadReader {};

TEST_P(HeldOutput, IsServedInALaterReadOnlyWhenReadingEndsWithTheFrame) {
    const bool endsWithFrame = GetParam();
    const std::string stream = noiseBytes(3 * kPayloadOutputSize, 23);
    const size_t twoBlocks = 6 + 2 * (3 + 100000);
    ASSERT_TRUE(embed(blobAround(storedFrame(stream, 100000).substr(0, twoBlocks), false)));
    payloadStream.endsWithFrame = endsWithFrame;
    // Exactly one buffer, so the first read is satisfied by the decode call that filled it and has
    // no reason to make another.
    std::string read(kPayloadOutputSize, '\0');
    ASSERT_EQ(readBytes(&read[0], read.size()), PayloadStatus::kRead);
    ASSERT_EQ(payloadStream.input.pos, payloadStream.input.size);
    // The reader remembers that the last call filled the buffer, which means that the decoder may
    // hold more output although its input is used up.
    ASSERT_TRUE(payloadStream.filledLast);
    // 200000 - 131072 = 68928 bytes, all of them already inside the decoder.
    std::string rest(200000 - kPayloadOutputSize, '\0');
    if (endsWithFrame) {
        ASSERT_EQ(readBytes(&rest[0], rest.size()), PayloadStatus::kRead);
        // Both reads together give the two blocks without a gap, and the next byte is then
        // reported as missing.
        EXPECT_TRUE(read + rest == stream.substr(0, 200000));
        char more;
        EXPECT_EQ(readBytes(&more, 1), PayloadStatus::kCutShort);
    } else {
        // Without the flag, a new read that finds the input used up gives up at once, even though
        // the decoder still holds the bytes.
        EXPECT_EQ(readBytes(&rest[0], rest.size()), PayloadStatus::kCutShort);
    }
    // Set back here because this fixture uses the plain TearDown, which doesn't touch the flag.
    payloadStream.endsWithFrame = false;
}

INSTANTIATE_TEST_SUITE_P(Readers, HeldOutput, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("Listing") : std::string("Launcher");
});

// --- How the launcher ends on a failed read ---------------------------------------------------------------

struct FailedReadCase {
    const char* name;
    PayloadStatus status;
};

std::ostream& operator<<(std::ostream& out, const FailedReadCase& c) {
    return out << c.name;
}

// Three different causes that the launcher reports in the same way. A name that is too long is
// missing here because it ends the process differently, as the last test shows.
const FailedReadCase kFailedReadCases[] = {
    {"Damaged", PayloadStatus::kDamaged},
    {"CutShort", PayloadStatus::kCutShort},
    {"FrameEnded", PayloadStatus::kFrameEnded},
};

class FailedRead : public testing::TestWithParam<FailedReadCase> {};

TEST_P(FailedRead, EndsWithStatus2AndTheDecodeMessage) {
    // The call ends the process, so gtest runs it in a child. The pattern is anchored at both
    // ends, so nothing else may be printed before or after the line.
    EXPECT_EXIT(
        {
            sendStandardOutputToStandardError();
            failPayloadRead(GetParam().status);
        },
        testing::ExitedWithCode(2), "^Error, couldn't decode attached data\\.\n$");
}

INSTANTIATE_TEST_SUITE_P(Statuses, FailedRead, testing::ValuesIn(kFailedReadCases), CaseName());

TEST(FailedReadOfAName, TooLongAborts) {
    // Ends by SIGABRT instead of exit status 2. The empty pattern matches any output, so only the
    // way the process ends is tested.
    EXPECT_EXIT(failPayloadRead(PayloadStatus::kNameTooLong), testing::KilledBySignal(SIGABRT), "");
}
}  // namespace
