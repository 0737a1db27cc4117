// The launcher's own version marker: read and brought up to date while the directory's lock is held.
#include <windows.h>

#include "base/build_settings.h"
#include "base/byte_order.h"
#include "base/launcher_state.h"
#include "base/unique_handle.h"
#include "base/wide_text.h"
#include "payload/directories.h"
#include "payload/own_marker.h"
#include "payload/unpack_lock.h"

namespace {
// A list on its way into the marker: records gather in markerBuffer and go out when it fills. A plain
// handle, not an owner: process-wide state has no destructor to run at exit.
struct MarkerWriter {
    HANDLE file;       // nullptr when no list is being written
    uint64_t written;  // bytes in the file before the buffer's
    size_t buffered;
};
}  // namespace

static wchar_t markerPath[kPathCapacity];
static MarkerWriter writer;
static unsigned char markerBuffer[32768];
static MarkerIdentity ownIdentity;
static uint32_t startDay;
static uint32_t passDay;

static bool writeAt(HANDLE file, uint64_t offset, const unsigned char* bytes, size_t count) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    return WriteFile(file, bytes, static_cast<DWORD>(count), &written, &at) && written == count;
}

static bool writeDay(HANDLE file, size_t offset, uint32_t day) {
    unsigned char bytes[4];
    storeU32(bytes, day);
    return writeAt(file, offset, bytes, sizeof bytes);
}

// Opens the marker and reads its head. @return whether it is this launcher's: this application's, with
// the complete list of this container.
static bool openOwnMarker(UniqueFile& file, DWORD disposition, MarkerHead& head) {
    file.reset(CreateFileW(markerPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, 0,
                           nullptr));
    if (!file) return false;
    unsigned char bytes[kMarkerHeadCapacity];
    DWORD got = 0;
    if (!ReadFile(file.get(), bytes, sizeof bytes, &got, nullptr)) return false;
    return readMarkerHead(bytes, got, companyName, productName, head) && head.checksums &&
           head.identity.imageChecksum == ownIdentity.imageChecksum &&
           head.identity.containerLength == ownIdentity.containerLength;
}

static uint32_t currentDay() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return dayOfTicks(uint64_t(now.dwHighDateTime) << 32 | now.dwLowDateTime);
}

void openVersionMarker(const MarkerIdentity& identity) {
    ownIdentity = identity;
    startDay = currentDay();
    size_t length = 0;
    if (!appendIfRoom(markerPath, kPathCapacity, length, extractionDirectory,
                      textLength(extractionDirectory)) ||
        !appendIfRoom(markerPath, kPathCapacity, length, L"\\", 1) ||
        !appendIfRoom(markerPath, kPathCapacity, length, kMarkerName, textLength(kMarkerName))) {
        markerPath[0] = 0;
        return;
    }
    makeParentDirectories(markerPath);
    UniqueFile file;
    MarkerHead head;
    if (openOwnMarker(file, OPEN_ALWAYS, head)) {
        passDay = head.passDay;
        // Most starts find the day recorded already, and write nothing.
        if (head.useDay != startDay) writeDay(file.get(), kMarkerUseDayOffset, startDay);
        return;
    }
    file.reset();
    // The list is written as the entries go by; until it is complete, the marker vouches for nothing.
    UniqueFile list(CreateFileW(markerPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, 0, nullptr));
    writer.buffered = writeMarkerHead(markerBuffer, sizeof markerBuffer, companyName, productName, startDay);
    if (list && writer.buffered != 0) writer.file = list.release();
}

static void dropWriter() {
    CloseHandle(writer.file);
    writer.file = nullptr;
}

static bool flushMarker() {
    if (!writeAt(writer.file, writer.written, markerBuffer, writer.buffered)) {
        dropWriter();
        return false;
    }
    writer.written += writer.buffered;
    writer.buffered = 0;
    return true;
}

static void appendRecord(const wchar_t* name, uint64_t size, uint32_t checksum) {
    if (writer.file == nullptr) return;
    if (sizeof markerBuffer - writer.buffered < kMarkerRecordCapacity && !flushMarker()) return;
    writer.buffered += writeMarkerRecord(markerBuffer + writer.buffered,
                                         sizeof markerBuffer - writer.buffered, name, size, checksum);
}

void listInVersionMarker(uint64_t size, uint32_t checksum) {
    appendRecord(entryName, size, checksum);
}

void closeVersionMarker() {
    appendRecord(L"", 0, 0);
    if (writer.file == nullptr || !flushMarker()) return;
    unsigned char identity[kMarkerTextsOffset - kMarkerImageChecksumOffset] = {};
    storeU32(identity, ownIdentity.imageChecksum);
    storeU64(identity + kMarkerContainerLengthOffset - kMarkerImageChecksumOffset,
             ownIdentity.containerLength);
    writeAt(writer.file, kMarkerImageChecksumOffset, identity, sizeof identity);
    dropWriter();
}

uint32_t versionMarkerDay() {
    return startDay;
}

bool removalPassDue() {
    return passDay != startDay;
}

// Under the directory's lock, so as not to write into a marker that a launcher of another container is
// just writing anew; when someone holds the lock, the next start makes the pass again.
void recordRemovalPass() {
    if (markerPath[0] == 0) return;
    const UnpackLock lock = tryLockDirectory(extractionDirectory);
    if (!lock.mutex) return;
    UniqueFile file;
    MarkerHead head;
    if (openOwnMarker(file, OPEN_EXISTING, head)) writeDay(file.get(), kMarkerPassDayOffset, startDay);
}
