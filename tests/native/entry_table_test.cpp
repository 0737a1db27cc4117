// The entries' table and the hash that ties it to its container: the command's table holds exactly what
// the launcher's reading of the container gives, record for record, or there is none; the hash changes
// with any byte of either; and the decoder's memory that a start which needn't decode takes is the
// memory that decoding would have taken first.
#include <gtest/gtest.h>

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_sizeof_DCtx
#include <zstd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/launcher_state.h"
#include "packer/entry_table_builder.h"
#include "payload/container_format.h"
#include "payload/container_hash.h"
#include "payload/entry_table.h"
#include "payload/payload_stream.h"
#include "tests/common/case_name.h"
#include "tests/native/test_containers.h"

namespace {
using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

struct Listed {
    std::u16string name;
    uint64_t size;
    uint32_t checksum;
    bool operator==(const Listed& other) const {
        return name == other.name && size == other.size && checksum == other.checksum;
    }
};

void PrintTo(const Listed& listed, std::ostream* out) {
    *out << "{" << listed.name.size() << " units, " << listed.size << " bytes, " << listed.checksum << "}";
}

// The records as the launcher reads them, with the launcher's own reader and chunk size: kEnd at the
// terminator, or the status that ends its reading.
PayloadStatus readAsLauncher(const Bytes& blob, std::vector<Listed>& records) {
    PayloadStream stream{};
    stream.input = {blob.data() + kPayloadSignatureSize, blob.size() - kPayloadSignatureSize, 0};
    PayloadStatus status = openPayloadStream(stream) ? PayloadStatus::kRead : PayloadStatus::kDamaged;
    std::vector<unsigned char> chunk(kWriteChunkSize);
    wchar_t name[kNameCapacity];
    while (status == PayloadStatus::kRead) {
        RecordHeader header;
        status = readRecordHeader(stream, name, header);
        if (status != PayloadStatus::kRead) break;
        status = readRecordData(stream, header.size, chunk.data(), chunk.size(), nullptr, nullptr);
        Listed listed{{}, header.size, header.checksum};
        for (size_t i = 0; i < header.nameUnits; ++i) listed.name.push_back(static_cast<char16_t>(name[i]));
        records.push_back(listed);
    }
    closePayloadStream(stream);
    return status;
}

std::vector<Listed> tableRecords(const Bytes& table) {
    std::vector<Listed> records;
    EntryTable read;
    EXPECT_TRUE(openEntryTable(table.data(), table.size(), read));
    uint64_t at = kTableHeadBytes;
    for (uint32_t i = 0; i < read.count; ++i) {
        TableEntry entry;
        EXPECT_TRUE(readTableEntry(read, at, entry));
        wchar_t name[kNameCapacity];
        copyTableName(entry, name);
        Listed listed{{}, entry.size, entry.checksum};
        for (size_t u = 0; u < entry.units; ++u) listed.name.push_back(static_cast<char16_t>(name[u]));
        records.push_back(listed);
    }
    EXPECT_EQ(at, table.size());
    return records;
}

const std::vector<TestRecord> kRecords = {
    {u"main.exe", "MZ the program\n", 0x11111111},
    {u"empty.txt", "", 1},
    {u"empty-checked.txt", "", 0x12345678},
    {u"no-checksum.txt", "stored with 0\n", 0},
    {u"d1\\d2\\deep.txt", std::string(200000, 'x'), 0x22222222},
    {longName(kMaxNameUnits), "long\n", 0x33333333},
};

struct Blob {
    const char* name;
    std::string bytes;
    bool table;  // whether a launcher of it gets a table
};

void PrintTo(const Blob& blob, std::ostream* out) {
    *out << blob.name;
}

std::vector<Blob> blobs() {
    const std::string sound = writtenContainer(kRecords);
    const std::string stream = recordStream(kRecords);
    std::string flippedData = blobAround(storedFrame(stream, 65536));
    // A byte inside a stored block: nothing the decoder could notice.
    flippedData[kPayloadSignatureSize + 6 + 3 + 40] ^= 0x01;
    std::string badMagic = sound;
    badMagic[kPayloadSignatureSize] ^= 0x01;
    std::string noSignature = sound;
    noSignature[1] = 'x';
    // Content size in the header: libzstd writes it unless told otherwise.
    std::string withContentSize(ZSTD_compressBound(stream.size()), '\0');
    withContentSize.resize(
        ZSTD_compress(&withContentSize[0], withContentSize.size(), stream.data(), stream.size(), 3));
    // The records in one frame and the terminator in a second: a launcher reads on into it.
    const std::string unterminated = recordStream(kRecords, false);
    const std::string twoFrames = compressedFrame(unterminated) + compressedFrame(std::string(2, '\0'));
    return {
        {"Sound", sound, true},
        {"OnlyTheTerminator", writtenContainer({}), true},
        {"StoredBlocks", blobAround(storedFrame(stream, 1000)), true},
        {"DataFlippedWhereTheDecoderCantTell", flippedData, true},
        {"NoSignature", noSignature, false},
        {"FlippedMagicNumber", badMagic, false},
        {"CutInTheFrame", sound.substr(0, sound.size() / 2), false},
        {"CutBeforeTheTrailer", sound.substr(0, sound.size() - kClosingCountSize - 1), true},
        {"WithoutTerminator", writtenContainer(kRecords, false), false},
        {"NameOf1024Units", writtenContainer({{longName(kMaxNameUnits + 1), "x", 1}}), false},
        {"ContentSizeInTheHeader", blobAround(withContentSize), false},
        {"TerminatorInASecondFrame", blobAround(twoFrames), false},
        {"SkippableFrameFirst", blobAround(skippableFrame(16) + compressedFrame(stream)), false},
    };
}

class EntryTableOf : public testing::TestWithParam<Blob> {};

// The table is what the launcher's reading gives; where there is none, that reading fails, or it reads
// what a table can't stand for.
TEST_P(EntryTableOf, HoldsWhatTheLauncherReads) {
    const Bytes blob = bytesOf(GetParam().bytes);
    Bytes table;
    const bool built = buildEntryTable(blob.data(), blob.size(), table);
    EXPECT_EQ(built, GetParam().table);
    std::vector<Listed> read;
    const PayloadStatus status = readAsLauncher(blob, read);
    if (!built) {
        EXPECT_TRUE(table.empty());
        return;
    }
    EXPECT_EQ(status, PayloadStatus::kEnd);
    EXPECT_EQ(tableRecords(table), read);
}

INSTANTIATE_TEST_SUITE_P(Blobs, EntryTableOf, testing::ValuesIn(blobs()), CaseName());

TEST(EntryTable, ASecondFrameTheLauncherReadsIsNoTable) {
    // Shown here so that the case above can't pass for the wrong reason: the launcher reads it whole.
    const std::string twoFrames =
        compressedFrame(recordStream(kRecords, false)) + compressedFrame(std::string(2, '\0'));
    std::vector<Listed> read;
    EXPECT_EQ(readAsLauncher(bytesOf(blobAround(twoFrames)), read), PayloadStatus::kEnd);
    EXPECT_EQ(read.size(), kRecords.size());
}

// A name appended to a path, as the writer threads compose one: at capacity - 1, capacity and
// capacity + 1 with the terminator, the text unchanged when it doesn't fit.
TEST(EntryTable, NameIsAppendedOnlyWhenItFitsWithItsTerminator) {
    Bytes table;
    const Bytes blob = bytesOf(writtenContainer({{u"name.txt", "a", 1}}));
    ASSERT_TRUE(buildEntryTable(blob.data(), blob.size(), table));
    EntryTable read;
    ASSERT_TRUE(openEntryTable(table.data(), table.size(), read));
    uint64_t at = kTableHeadBytes;
    TableEntry entry;
    ASSERT_TRUE(readTableEntry(read, at, entry));
    const std::wstring base = L"C:\\dir\\";
    for (const size_t room : {size_t(7), size_t(8), size_t(9)}) {
        SCOPED_TRACE(room);
        const size_t capacity = base.size() + room;
        std::vector<wchar_t> text(capacity + 1, L'#');
        std::copy(base.begin(), base.end(), text.begin());
        text[base.size()] = 0;
        size_t length = base.size();
        const bool fits = room > 8;
        EXPECT_EQ(appendTableName(entry, text.data(), capacity, length), fits);
        EXPECT_EQ(std::wstring(text.data()), fits ? base + L"name.txt" : base);
        EXPECT_EQ(length, fits ? base.size() + 8 : base.size());
        EXPECT_EQ(text[capacity], L'#');  // never beyond the capacity
    }
}

TEST(EntryTable, ReaderRefusesRecordsTheCommandNeverWrites) {
    Bytes table;
    const Bytes blob = bytesOf(writtenContainer({{u"a.txt", "a", 1}}));
    ASSERT_TRUE(buildEntryTable(blob.data(), blob.size(), table));
    EntryTable read;
    TableEntry entry;
    uint64_t at = kTableHeadBytes;
    // Cut anywhere inside the record.
    for (size_t cut = kTableHeadBytes; cut < table.size(); ++cut) {
        ASSERT_TRUE(openEntryTable(table.data(), cut, read));
        at = kTableHeadBytes;
        EXPECT_FALSE(readTableEntry(read, at, entry)) << cut;
    }
    // A name of no unit, and of one unit more than a name may have.
    for (const uint16_t units : {uint16_t(0), uint16_t(kMaxNameUnits + 1)}) {
        Bytes bad = table;
        bad[kTableHeadBytes] = static_cast<unsigned char>(units);
        bad[kTableHeadBytes + 1] = static_cast<unsigned char>(units >> 8);
        bad.resize(bad.size() + 2 * kMaxNameUnits, 0);
        ASSERT_TRUE(openEntryTable(bad.data(), bad.size(), read));
        at = kTableHeadBytes;
        EXPECT_FALSE(readTableEntry(read, at, entry)) << units;
    }
    EXPECT_FALSE(openEntryTable(table.data(), kTableHeadBytes - 1, read));
    EXPECT_FALSE(openEntryTable(nullptr, 0, read));
}

// Any byte of the container or of the table changes the hash, and the order of the two counts.
TEST(ContainerHash, CoversEveryByteOfBoth) {
    const Bytes blob = bytesOf(writtenContainer(kRecords));
    Bytes table;
    ASSERT_TRUE(buildEntryTable(blob.data(), blob.size(), table));
    const uint64_t hash = containerTableHash(blob.data(), blob.size(), table.data(), table.size());
    for (size_t at = 0; at < blob.size(); at += 7) {
        Bytes changed = blob;
        changed[at] ^= 0x40;
        EXPECT_NE(containerTableHash(changed.data(), changed.size(), table.data(), table.size()), hash) << at;
    }
    for (size_t at = 0; at < table.size(); ++at) {
        Bytes changed = table;
        changed[at] ^= 0x40;
        EXPECT_NE(containerTableHash(blob.data(), blob.size(), changed.data(), changed.size()), hash) << at;
    }
    EXPECT_NE(containerTableHash(blob.data(), blob.size() - 1, table.data(), table.size()), hash);
    EXPECT_NE(containerTableHash(table.data(), table.size(), blob.data(), blob.size()), hash);
    // XXH64 itself, seed 0: the published value for no bytes at all.
    EXPECT_EQ(containerTableHash(nullptr, 0, nullptr, 0), 0xEF46DB3751D8E999ull);
}

class DecoderMemory : public testing::TestWithParam<int> {};

// What the decoder holds after reserveDecoderMemory() is what it holds after the first decoding call of
// a start that decodes; a window the decoder refuses fails both alike.
TEST_P(DecoderMemory, IsWhatTheFirstDecodingCallTakes) {
    const int windowLog = GetParam();
    const Bytes blob = bytesOf(blobAround(storedFrame(recordStream(kRecords), 65536, windowLog)));
    const auto streamOver = [&](PayloadStream& stream) {
        stream = PayloadStream{};
        stream.input = {blob.data() + kPayloadSignatureSize, blob.size() - kPayloadSignatureSize, 0};
        ASSERT_TRUE(openPayloadStream(stream));
    };
    PayloadStream reserved, decoding;
    streamOver(reserved);
    streamOver(decoding);
    const bool reserves = reserveDecoderMemory(reserved);
    unsigned char first = 0;
    const PayloadStatus status = readPayload(decoding, &first, 1);
    EXPECT_EQ(reserves, status == PayloadStatus::kRead);
    EXPECT_EQ(reserves, windowLog <= kMaxWindowLog);
    EXPECT_EQ(ZSTD_sizeof_DCtx(reserved.decoder), ZSTD_sizeof_DCtx(decoding.decoder));
    if (reserves) {
        EXPECT_GE(ZSTD_sizeof_DCtx(reserved.decoder), size_t(1) << windowLog) << "no window taken";
    }
    EXPECT_EQ(reserved.output.pos, 0u) << "something was decoded";
    closePayloadStream(reserved);
    closePayloadStream(decoding);
}

INSTANTIATE_TEST_SUITE_P(WindowLogs, DecoderMemory, testing::Values(17, 20, 25, 27, 28),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Window2To" + std::to_string(info.param);
                         });
}  // namespace
