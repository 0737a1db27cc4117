// The version marker's format: what the launcher writes reads back, and a marker cut short, of another
// application, of a list not complete or with anything wrong in its records vouches for nothing. Markers
// that launchers wrote before the records held checksums still read, without them.
#include "removal/version_marker.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/byte_order.h"

namespace {
const wchar_t kCompany[] = L"Veltrane, LLC";
const wchar_t kProduct[] = L"Corvanta Halden \u00e9";

struct Entry {
    std::wstring name;
    uint64_t size;
    uint32_t checksum;
    bool operator==(const Entry& other) const {
        return name == other.name && size == other.size && checksum == other.checksum;
    }
};
using Entries = std::vector<Entry>;

// A marker as the launcher writes it: head, records, the end, then the identity that completes it.
std::vector<unsigned char> marker(const Entries& entries, uint32_t useDay = 155000) {
    std::vector<unsigned char> bytes(kMarkerHeadCapacity);
    bytes.resize(writeMarkerHead(bytes.data(), bytes.size(), kCompany, kProduct, useDay));
    unsigned char record[kMarkerRecordCapacity];
    for (const Entry& entry : entries) {
        const size_t written =
            writeMarkerRecord(record, sizeof record, entry.name.c_str(), entry.size, entry.checksum);
        bytes.insert(bytes.end(), record, record + written);
    }
    const size_t end = writeMarkerRecord(record, sizeof record, L"", 0, 0);
    bytes.insert(bytes.end(), record, record + end);
    storeU32(bytes.data() + kMarkerImageChecksumOffset, 0x1234);
    storeU64(bytes.data() + kMarkerContainerLengthOffset, 4096);
    return bytes;
}

// The same as a launcher made before the checksums wrote it: the first signature, no checksums.
std::vector<unsigned char> firstMarker(const Entries& entries) {
    std::vector<unsigned char> bytes = marker({});
    memcpy(bytes.data(), kMarkerSignatureV1, kMarkerSignatureSize);
    bytes.erase(bytes.end() - 2, bytes.end());
    for (const Entry& entry : entries) {
        for (const wchar_t unit : entry.name + L'\0') appendU16(bytes, static_cast<uint16_t>(unit));
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<unsigned char>(entry.size >> (8 * i)));
    }
    appendU16(bytes, 0);
    return bytes;
}

// @return the entries, or nothing with `sound` false when the marker doesn't read to its end.
Entries readBack(const std::vector<unsigned char>& bytes, bool& sound) {
    Entries entries;
    MarkerHead head;
    sound = readMarkerHead(bytes.data(), bytes.size(), kCompany, kProduct, head);
    if (!sound) return entries;
    MarkerRecord record;
    for (size_t at = head.listOffset;;) {
        const MarkerRead read = readMarkerRecord(bytes.data(), bytes.size(), head, at, record);
        if (read != MarkerRead::kRecord) {
            sound = read == MarkerRead::kEnd;
            return entries;
        }
        std::wstring name;
        for (size_t i = 0; i < record.units; ++i) name += static_cast<wchar_t>(loadU16(record.name + 2 * i));
        entries.push_back({name, record.size, record.checksum});
    }
}

// Names are UTF-16 units, also where wchar_t is wider: a character beyond U+FFFF is a surrogate pair.
const Entries kEntries = {{L"app.exe", 143872, 0x5d1e29a0},
                          {L"data\\levels.dat", 0, 1},
                          {L"\u00fc\\\xD83D\xDE00.txt", 1ull << 40, 0xffffffff}};

Entries withoutChecksums(Entries entries) {
    for (Entry& entry : entries) entry.checksum = 0;
    return entries;
}

TEST(VersionMarker, ReadsBackWhatWasWritten) {
    const std::vector<unsigned char> bytes = marker(kEntries);
    MarkerHead head;
    ASSERT_TRUE(readMarkerHead(bytes.data(), bytes.size(), kCompany, kProduct, head));
    EXPECT_EQ(head.useDay, 155000u);
    EXPECT_EQ(head.passDay, 0u);
    EXPECT_EQ(head.identity.imageChecksum, 0x1234u);
    EXPECT_EQ(head.identity.containerLength, 4096u);
    bool sound = false;
    EXPECT_EQ(readBack(bytes, sound), kEntries);
    EXPECT_TRUE(sound);
    EXPECT_TRUE(head.checksums);
    EXPECT_EQ(memcmp(bytes.data(), "TARVOS-ONEFILE marker v2", 24), 0);
}

TEST(VersionMarker, AMarkerOfTheFirstFormatReadsWithoutChecksums) {
    const std::vector<unsigned char> bytes = firstMarker(kEntries);
    MarkerHead head;
    ASSERT_TRUE(readMarkerHead(bytes.data(), bytes.size(), kCompany, kProduct, head));
    EXPECT_FALSE(head.checksums);
    EXPECT_EQ(head.identity.containerLength, 4096u);
    bool sound = false;
    EXPECT_EQ(readBack(bytes, sound), withoutChecksums(kEntries));
    EXPECT_TRUE(sound);
    // Read as the other format, its records end in the wrong place.
    std::vector<unsigned char> relabelled = bytes;
    memcpy(relabelled.data(), kMarkerSignature, kMarkerSignatureSize);
    readBack(relabelled, sound);
    EXPECT_FALSE(sound);
}

TEST(VersionMarker, CutAnywhereItVouchesForNothing) {
    for (const std::vector<unsigned char>& whole : {marker(kEntries), firstMarker(kEntries)}) {
        for (size_t length = 0; length < whole.size(); ++length) {
            const std::vector<unsigned char> cut(whole.begin(), whole.begin() + static_cast<long>(length));
            bool sound = true;
            readBack(cut, sound);
            EXPECT_FALSE(sound) << "cut to " << length << " bytes";
        }
    }
}

TEST(VersionMarker, AnythingWrongAndItVouchesForNothing) {
    const struct {
        const char* name;
        void (*change)(std::vector<unsigned char>&);
    } changes[] = {
        {"Signature", [](std::vector<unsigned char>& b) { b[3] ^= 1; }},
        {"ListNotComplete",
         [](std::vector<unsigned char>& b) { storeU64(b.data() + kMarkerContainerLengthOffset, 0); }},
        {"AnotherProduct", [](std::vector<unsigned char>& b) { b[kMarkerTextsOffset + 2 * 14 + 2] ^= 1; }},
        {"BytesAfterTheEnd", [](std::vector<unsigned char>& b) { b.push_back(0), b.push_back(0); }},
        {"NoEnd", [](std::vector<unsigned char>& b) { b.erase(b.end() - 2, b.end()); }},
    };
    for (const auto& change : changes) {
        std::vector<unsigned char> bytes = marker(kEntries);
        change.change(bytes);
        bool sound = true;
        readBack(bytes, sound);
        EXPECT_FALSE(sound) << change.name;
    }
    // A name as long as an entry's may be, and one unit longer.
    bool sound = false;
    EXPECT_EQ(readBack(marker({{std::wstring(1023, L'n'), 1, 2}}), sound).size(), 1u);
    EXPECT_TRUE(sound);
    std::vector<unsigned char> longer = marker({{std::wstring(1023, L'n'), 1, 2}});
    longer.insert(longer.begin() + static_cast<long>(longer.size() - 16), {'n', 0});
    readBack(longer, sound);
    EXPECT_FALSE(sound);
}

TEST(VersionMarker, WritesNothingThatDoesNotFit) {
    unsigned char bytes[kMarkerTextsOffset + 10];
    EXPECT_EQ(writeMarkerHead(bytes, sizeof bytes, kCompany, kProduct, 1), 0u);
    unsigned char record[16];
    EXPECT_EQ(writeMarkerRecord(record, sizeof record, L"a", 5, 7), 16u);
    EXPECT_EQ(writeMarkerRecord(record, sizeof record, L"ab", 5, 7), 0u);
    EXPECT_EQ(dayOfTicks(kTicksPerDay * 155000 + kTicksPerDay - 1), 155000u);
}
}  // namespace
