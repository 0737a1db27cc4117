// The quick check's record: read once under the directory's lock, kept in memory while the entries are
// looked at, and written back only when this start recorded something new.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/byte_order.h"
#include "base/launcher_state.h"
#include "base/unique_handle.h"
#include "base/wide_text.h"
#include "payload/quick_check.h"

static wchar_t recordPath[kPathCapacity];
// The whole record as it will be written, head and entries; null while the quick check is off.
static unsigned char* record;
static size_t recordBytes;
static uint32_t entryCount;
static uint64_t recordHash;
// Set by the writer threads of parallel unpacking too.
static std::atomic<bool> recordChanged{false};

// A link's own stamp says nothing of what it leads to, and a directory is no entry's file: neither is
// vouched for nor recorded.
static void stampOf(const wchar_t* path, FileStamp& stamp) {
    stamp = FileStamp{};
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return;
    stamp.size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    stamp.written = uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
    stamp.present = true;
}

static unsigned char* entryAt(size_t index) {
    return record + kCheckRecordHeadBytes + index * kCheckRecordEntryBytes;
}

// Keeps the entries of the record on disk when it is complete and of this container and table.
static void readRecord() {
    const UniqueFile file(CreateFileW(recordPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size;
    if (!file || !GetFileSizeEx(file.get(), &size) || uint64_t(size.QuadPart) != recordBytes) return;
    unsigned char* const at = record;
    for (size_t done = 0; done < recordBytes;) {
        const size_t left = recordBytes - done;
        const DWORD want = left < (1u << 30) ? static_cast<DWORD>(left) : (1u << 30);
        DWORD got = 0;
        if (!ReadFile(file.get(), at + done, want, &got, nullptr) || got == 0) break;
        done += got;
    }
    const bool ours = memcmp(record, kCheckRecordSignature, kCheckRecordSignatureSize) == 0 &&
                      loadU32(record + kCheckRecordCountOffset) == entryCount &&
                      loadU64(record + kCheckRecordHashOffset) == recordHash;
    if (!ours) memset(record, 0, recordBytes);
}

void openQuickCheck(uint64_t hash, uint32_t count) {
    if (!joinPathIfRoom(recordPath, kPathCapacity, extractionDirectory, kCheckRecordName)) return;
    entryCount = count;
    recordHash = hash;
    recordBytes = kCheckRecordHeadBytes + size_t(count) * kCheckRecordEntryBytes;
    record = static_cast<unsigned char*>(calloc(recordBytes, 1));
    if (record == nullptr) return;
    readRecord();
    memcpy(record, kCheckRecordSignature, kCheckRecordSignatureSize);
    storeU32(record + kCheckRecordCountOffset, count);
    storeU64(record + kCheckRecordHashOffset, 0);
    recordChanged.store(false, std::memory_order_relaxed);
}

bool quickCheckVouches(size_t index, const wchar_t* path, FileStamp& seen) {
    seen = FileStamp{};
    if (record == nullptr || index >= entryCount) return false;
    stampOf(path, seen);
    const unsigned char* entry = entryAt(index);
    const uint64_t size = loadU64(entry), written = loadU64(entry + 8);
    return seen.present && (size != 0 || written != 0) && seen.size == size && seen.written == written;
}

static void store(size_t index, const FileStamp& stamp) {
    if (record == nullptr || index >= entryCount || !stamp.present) return;
    unsigned char* entry = entryAt(index);
    if (loadU64(entry) == stamp.size && loadU64(entry + 8) == stamp.written) return;
    storeU64(entry, stamp.size);
    storeU64(entry + 8, stamp.written);
    recordChanged.store(true, std::memory_order_relaxed);
}

void recordEntryChecked(size_t index, const FileStamp& seen) {
    store(index, seen);
}

void recordEntryWritten(size_t index, const wchar_t* path) {
    if (record == nullptr) return;
    FileStamp stamp;
    stampOf(path, stamp);
    store(index, stamp);
}

static bool writeAt(HANDLE file, uint64_t offset, const unsigned char* bytes, size_t count) {
    for (size_t done = 0; done < count;) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        const size_t left = count - done;
        const DWORD want = left < (1u << 30) ? static_cast<DWORD>(left) : (1u << 30);
        DWORD written = 0;
        if (!WriteFile(file, bytes + done, want, &written, &at) || written == 0) return false;
        done += written;
    }
    return true;
}

void closeQuickCheck() {
    if (record == nullptr) return;
    if (recordChanged.load(std::memory_order_relaxed)) {
        const UniqueFile file(CreateFileW(recordPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        unsigned char hash[8];
        storeU64(hash, recordHash);
        if (file && writeAt(file.get(), 0, record, recordBytes))
            writeAt(file.get(), kCheckRecordHashOffset, hash, sizeof hash);
    }
    free(record);
    record = nullptr;
}
