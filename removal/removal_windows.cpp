// The steps of removal that the main sequence calls: the in-use object, the launcher's own version
// marker, read and brought up to date while the directory's lock is held, and the start of the pass.
#include <windows.h>

#include "base/byte_order.h"
#include "base/directory_lock.h"
#include "base/launcher_state.h"
#include "base/unique_handle.h"
#include "base/wide_text.h"
#include "removal/in_use.h"
#include "removal/removal.h"
#include "removal/removal_pass.h"

namespace {
// A list on its way into the marker: records gather in the buffer and go out when it fills. A plain
// handle, not an owner: process-wide state has no destructor to run at exit.
struct MarkerWriter {
    HANDLE file;       // nullptr when no list is being written
    uint64_t written;  // bytes in the file before the buffer's
    size_t buffered;
    unsigned char buffer[32768];
};

// What removal keeps from its first step on. The pass's thread reads it while the main thread waits for
// the application, and writes nothing of it.
struct Removal {
    RemovalIdentity identity;
    RemovalTools tools;
    wchar_t markerPath[kPathCapacity];  // empty when it doesn't fit
    uint32_t today;                     // the day of this start
    uint32_t passDay;                   // the day of the last pass that went through, as the marker says
    MarkerWriter writer;
};
}  // namespace

static Removal removal;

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
    file.reset(CreateFileW(removal.markerPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           disposition, 0, nullptr));
    if (!file) return false;
    unsigned char bytes[kMarkerHeadCapacity];
    DWORD got = 0;
    if (!ReadFile(file.get(), bytes, sizeof bytes, &got, nullptr)) return false;
    const RemovalIdentity& own = removal.identity;
    return readMarkerHead(bytes, got, own.company, own.product, head) && head.checksums &&
           head.identity.imageChecksum == own.container.imageChecksum &&
           head.identity.containerLength == own.container.containerLength;
}

static uint32_t currentDay() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return dayOfTicks(uint64_t(now.dwHighDateTime) << 32 | now.dwLowDateTime);
}

void beginRemoval(const RemovalIdentity& identity, const RemovalTools& tools) {
    removal.identity = identity;
    removal.tools = tools;
    holdDirectoryInUse();
}

void openVersionMarker() {
    removal.today = currentDay();
    wchar_t* const path = removal.markerPath;
    if (!joinPathIfRoom(path, kPathCapacity, extractionDirectory, kMarkerName)) {
        path[0] = 0;
        return;
    }
    removal.tools.makeParentDirectories(path);
    UniqueFile file;
    MarkerHead head;
    if (openOwnMarker(file, OPEN_ALWAYS, head)) {
        removal.passDay = head.passDay;
        // Most starts find the day recorded already, and write nothing.
        if (head.useDay != removal.today) writeDay(file.get(), kMarkerUseDayOffset, removal.today);
        return;
    }
    file.reset();
    // The list is written as the entries go by; until it is complete, the marker vouches for nothing.
    UniqueFile list(
        CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
    MarkerWriter& writer = removal.writer;
    writer.buffered = writeMarkerHead(writer.buffer, sizeof writer.buffer, removal.identity.company,
                                      removal.identity.product, removal.today);
    if (list && writer.buffered != 0) writer.file = list.release();
}

static void dropWriter(MarkerWriter& writer) {
    CloseHandle(writer.file);
    writer.file = nullptr;
}

static bool flushMarker(MarkerWriter& writer) {
    if (!writeAt(writer.file, writer.written, writer.buffer, writer.buffered)) {
        dropWriter(writer);
        return false;
    }
    writer.written += writer.buffered;
    writer.buffered = 0;
    return true;
}

void listInVersionMarker(const wchar_t* name, uint64_t size, uint32_t checksum) {
    MarkerWriter& writer = removal.writer;
    if (writer.file == nullptr) return;
    if (sizeof writer.buffer - writer.buffered < kMarkerRecordCapacity && !flushMarker(writer)) return;
    writer.buffered += writeMarkerRecord(writer.buffer + writer.buffered,
                                         sizeof writer.buffer - writer.buffered, name, size, checksum);
}

void closeVersionMarker() {
    MarkerWriter& writer = removal.writer;
    listInVersionMarker(L"", 0, 0);
    if (writer.file != nullptr && flushMarker(writer)) {
        unsigned char identity[kMarkerTextsOffset - kMarkerImageChecksumOffset] = {};
        storeU32(identity, removal.identity.container.imageChecksum);
        storeU64(identity + kMarkerContainerLengthOffset - kMarkerImageChecksumOffset,
                 removal.identity.container.containerLength);
        writeAt(writer.file, kMarkerImageChecksumOffset, identity, sizeof identity);
        dropWriter(writer);
    }
    holdDirectoryOpenUnlessMarked();
}

// Under the directory's lock, so as not to write into a marker that a launcher of another container is
// just writing anew; when someone holds the lock, the next start makes the pass again.
static void recordRemovalPass() {
    if (removal.markerPath[0] == 0) return;
    const DirectoryLock lock = tryLockDirectory(extractionDirectory);
    if (!lock.mutex) return;
    UniqueFile file;
    MarkerHead head;
    if (openOwnMarker(file, OPEN_EXISTING, head)) writeDay(file.get(), kMarkerPassDayOffset, removal.today);
}

static DWORD WINAPI runRemovalPass(void*) {
    // Background priority for the processor and the disk: the application comes first.
    SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
    removeUnusedVersions(removal.identity, removal.tools, removal.today);
    recordRemovalPass();
    return 0;
}

bool removalPassDue() {
    return removal.passDay != removal.today;
}

void startRemovalPass() {
    if (!removalPassDue()) return;
    const HANDLE thread = CreateThread(nullptr, 0, runRemovalPass, nullptr, 0, nullptr);
    if (thread != nullptr) CloseHandle(thread);
}
