#include "removal/version_marker.h"

#include <cstring>

#include "base/byte_order.h"

// Compares the U+0000-ended text at `at` with `expected` and moves `at` past its terminator.
static bool readSameText(const unsigned char* bytes, size_t size, size_t& at, const wchar_t* expected) {
    for (size_t i = 0;; ++i) {
        if (size - at < 2) return false;
        const uint16_t unit = loadU16(bytes + at);
        at += 2;
        if (unit != static_cast<uint16_t>(expected[i])) return false;
        if (unit == 0) return true;
    }
}

bool readMarkerHead(const unsigned char* bytes, size_t size, const wchar_t* company, const wchar_t* product,
                    MarkerHead& head) {
    if (size < kMarkerTextsOffset) return false;
    head.checksums = memcmp(bytes, kMarkerSignature, kMarkerSignatureSize) == 0;
    if (!head.checksums && memcmp(bytes, kMarkerSignatureV1, kMarkerSignatureSize) != 0) return false;
    head.useDay = loadU32(bytes + kMarkerUseDayOffset);
    head.passDay = loadU32(bytes + kMarkerPassDayOffset);
    head.identity.imageChecksum = loadU32(bytes + kMarkerImageChecksumOffset);
    head.identity.containerLength = loadU64(bytes + kMarkerContainerLengthOffset);
    size_t at = kMarkerTextsOffset;
    if (head.identity.containerLength == 0 || !readSameText(bytes, size, at, company) ||
        !readSameText(bytes, size, at, product))
        return false;
    head.listOffset = at;
    return true;
}

MarkerRead readMarkerRecord(const unsigned char* bytes, size_t size, const MarkerHead& head, size_t& at,
                            MarkerRecord& record) {
    record.name = bytes + at;
    record.units = 0;
    for (;; ++record.units) {
        if (size - at < 2) return MarkerRead::kDamaged;
        const uint16_t unit = loadU16(bytes + at);
        at += 2;
        if (unit == 0) break;
        if (record.units == kMaxNameUnits) return MarkerRead::kDamaged;
    }
    if (record.units == 0) return at == size ? MarkerRead::kEnd : MarkerRead::kDamaged;
    const size_t fields = head.checksums ? 12 : 8;
    if (size - at < fields) return MarkerRead::kDamaged;
    record.sizeOffset = at;
    record.size = loadU64(bytes + at);
    record.checksum = head.checksums ? loadU32(bytes + at + 8) : 0;
    at += fields;
    return MarkerRead::kRecord;
}

// Writes the text and its terminator. @return the new end, 0 when it doesn't fit.
static size_t writeText(unsigned char* out, size_t capacity, size_t at, const wchar_t* text) {
    for (size_t i = 0;; ++i) {
        if (capacity - at < 2) return 0;
        storeU16(out + at, static_cast<uint16_t>(text[i]));
        at += 2;
        if (text[i] == 0) return at;
    }
}

size_t writeMarkerHead(unsigned char* out, size_t capacity, const wchar_t* company, const wchar_t* product,
                       uint32_t useDay) {
    if (capacity < kMarkerTextsOffset) return 0;
    memset(out, 0, kMarkerTextsOffset);
    memcpy(out, kMarkerSignature, kMarkerSignatureSize);
    storeU32(out + kMarkerUseDayOffset, useDay);
    const size_t at = writeText(out, capacity, kMarkerTextsOffset, company);
    return at == 0 ? 0 : writeText(out, capacity, at, product);
}

size_t writeMarkerRecord(unsigned char* out, size_t capacity, const wchar_t* name, uint64_t size,
                         uint32_t checksum) {
    const size_t at = writeText(out, capacity, 0, name);
    if (at == 0 || name[0] == 0) return at;
    if (capacity - at < 12) return 0;
    storeU64(out + at, size);
    storeU32(out + at + 8, checksum);
    return at + 12;
}
