#pragma once
// The quick check's record, which a launcher made with kFeatureQuickCheck keeps in its extraction
// directory (payload/quick_check.h): for each entry, the size and last-write time its file had when the
// launcher last wrote it or found it in place by its checksum. Platform-free: the launcher reads and
// writes it, the command refuses an application file of its name.
//
// Kept like the version marker: read and written while the directory's lock is held, complete only
// once its last field is written.
//
//   offset  size  field
//   0       24    signature, kCheckRecordSignature
//   24      4     number of entries, u32
//   28      4     0
//   32      8     the hash of the container and table the record is of (payload/container_hash.h);
//                 0 until the record is complete
//   40            per entry, in container order: the file's size (8 bytes) and last-write time (8 bytes,
//                 100-ns ticks since 1601, UTC); both 0 when nothing is recorded
//
// All numbers are little-endian.

#include <cstddef>
#include <cstdint>

constexpr wchar_t kCheckRecordName[] = L".tarvos-onefile-checked";
constexpr char kCheckRecordSignature[] = "TARVOS-ONEFILE checks v1";
constexpr size_t kCheckRecordSignatureSize = sizeof kCheckRecordSignature - 1;
constexpr size_t kCheckRecordCountOffset = 24;
constexpr size_t kCheckRecordHashOffset = 32;
constexpr size_t kCheckRecordHeadBytes = 40;
constexpr size_t kCheckRecordEntryBytes = 16;
static_assert(kCheckRecordSignatureSize == kCheckRecordCountOffset, "the drawing above");
