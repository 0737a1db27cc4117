#pragma once
// The version marker: a file that a launcher made with the setting to remove unused versions keeps in
// its extraction directory. It says which application the directory belongs to, when it was last used,
// and which files the launcher put there, so that a launcher of another version of the same application
// can tell an old version it may remove from anything else. Platform-free: the launcher writes and
// reads it, the tests read and age it.
//
//   offset  size  field
//   0       24    signature, kMarkerSignature
//   24      4     day of the last start that recorded its use (days since 1601-01-01, UTC)
//   28      4     day of the last removal pass that went through to its end; 0 for none
//   32      4     the image checksum of the launcher that wrote the list   } which container the list is
//   36      4     0                                                         } of; all 0 until the list is
//   40      8     its container's length in bytes                          } complete
//   48            company, then product: UTF-16LE units, each ended by U+0000
//                 then one record per container entry: its name (UTF-16LE, "\" between components,
//                 ended by U+0000), its size (8 bytes) and the checksum the container stores for its
//                 content (4 bytes; 0 for none); a lone U+0000 ends the list and the file
//
// All numbers are little-endian. The days are the only fields ever written in place. Launchers made
// before the checksums were listed wrote kMarkerSignatureV1, with records of a name and a size alone;
// those are still read, and their files then compare by size only.

#include <cstddef>
#include <cstdint>

#include "base/capacities.h"
#include "base/settings_area.h"

constexpr wchar_t kMarkerName[] = L".tarvos-onefile-marker";
// A directory on its way out: renamed to its own name followed by this.
constexpr wchar_t kRemovalSuffix[] = L".tarvos-removing";

constexpr char kMarkerSignature[] = "TARVOS-ONEFILE marker v2";
constexpr char kMarkerSignatureV1[] = "TARVOS-ONEFILE marker v1";
constexpr size_t kMarkerSignatureSize = sizeof kMarkerSignature - 1;
static_assert(sizeof kMarkerSignatureV1 == sizeof kMarkerSignature, "one place for the days");
constexpr size_t kMarkerUseDayOffset = 24;
constexpr size_t kMarkerPassDayOffset = 28;
constexpr size_t kMarkerImageChecksumOffset = 32;
constexpr size_t kMarkerContainerLengthOffset = 40;
constexpr size_t kMarkerTextsOffset = 48;
static_assert(kMarkerSignatureSize == kMarkerUseDayOffset, "the drawing above");
// The head, texts included, is never longer than this: the settings area's room for the two texts.
constexpr size_t kMarkerHeadCapacity = kMarkerTextsOffset + 2 * (kCompanySettingUnits + kProductSettingUnits);

constexpr uint64_t kTicksPerDay = 864000000000u;  // 100-ns ticks

// Which launcher wrote a marker's list: a launcher with another container lists other files.
struct MarkerIdentity {
    uint32_t imageChecksum = 0;
    uint64_t containerLength = 0;
};

struct MarkerHead {
    uint32_t useDay = 0;
    uint32_t passDay = 0;
    MarkerIdentity identity;
    size_t listOffset = 0;   // where the first record starts
    bool checksums = false;  // whether the records hold checksums: false for kMarkerSignatureV1
};

// Reads the head in the first `size` bytes of a marker. @return false unless one of the two signatures is
// there, the list is complete (a nonzero identity) and the company and product are `company` and
// `product`.
bool readMarkerHead(const unsigned char* bytes, size_t size, const wchar_t* company, const wchar_t* product,
                    MarkerHead& head);

struct MarkerRecord {
    const unsigned char* name;  // UTF-16LE units inside the marker's bytes
    size_t units;
    uint64_t size;
    size_t sizeOffset;  // where the size is in the bytes
    uint32_t checksum;  // 0 when the record holds none
};

enum class MarkerRead { kRecord, kEnd, kDamaged };

// Reads the record at `at` of a whole marker of `size` bytes, whose head is `head`, and moves `at` past
// it. @return kEnd for the empty name that ends the list, when it ends the bytes too; kDamaged for a
// name longer than an entry's, a record cut short or bytes after the end.
MarkerRead readMarkerRecord(const unsigned char* bytes, size_t size, const MarkerHead& head, size_t& at,
                            MarkerRecord& record);

// Writes a head with `useDay`, no pass and a zero identity, the list still to come. @return its bytes,
// 0 when the texts don't fit in `capacity`.
size_t writeMarkerHead(unsigned char* out, size_t capacity, const wchar_t* company, const wchar_t* product,
                       uint32_t useDay);

// Writes one record, or the end of the list for an empty name. @return its bytes, 0 when it doesn't fit.
size_t writeMarkerRecord(unsigned char* out, size_t capacity, const wchar_t* name, uint64_t size,
                         uint32_t checksum);
constexpr size_t kMarkerRecordCapacity = 2 * kNameCapacity + 12;  // the longest record

// The day of a time in 100-ns ticks since 1601.
inline uint32_t dayOfTicks(uint64_t ticks) {
    return static_cast<uint32_t>(ticks / kTicksPerDay);
}
