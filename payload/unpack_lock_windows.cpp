#include <windows.h>

#include <cstdint>

#include "base/launcher_state.h"
#include "base/number_text.h"
#include "base/wide_text.h"
#include "payload/unpack_lock.h"

// The name stands for the directory as the file system sees it: letter case doesn't count, and an
// object name can't hold the path itself ("\" separates namespaces in object names).
static void objectNameFor(const wchar_t* prefix, const wchar_t* directory,
                          wchar_t (&name)[kObjectNameCapacity]) {
    // On the stack: the removal thread names other directories while the main thread waits.
    wchar_t upper[kPathCapacity];
    // LCMapStringW is kernel32's: the launcher loads no user32 for this.
    const int mapped = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, directory, -1, upper, kPathCapacity);
    const unsigned long long hash = textHash(mapped == 0 ? directory : upper);
    // The prefix and sixteen hexadecimal digits, zeros in front.
    const size_t length = copyText(name, kObjectNameCapacity, prefix);
    formatHex(name + length, kObjectNameCapacity - length, hash, 16);
}

void unpackLockName(const wchar_t* directory, wchar_t (&name)[kObjectNameCapacity]) {
    objectNameFor(L"Local\\TarvosOnefile-", directory, name);
}

void inUseObjectName(const wchar_t* directory, wchar_t (&name)[kObjectNameCapacity]) {
    objectNameFor(L"Global\\TarvosOnefile-InUse-", directory, name);
}

// WAIT_ABANDONED: a launcher ended while unpacking; its partial files differ in checksum and are
// rewritten by the next unpacking, so going on is right.
static UnpackLock lockDirectory(const wchar_t* directory, DWORD milliseconds) {
    wchar_t name[kObjectNameCapacity];
    unpackLockName(directory, name);
    UnpackLock lock;
    lock.mutex.reset(CreateMutexW(nullptr, FALSE, name));
    if (!lock.mutex) return lock;
    const DWORD waited = WaitForSingleObject(lock.mutex.get(), milliseconds);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) lock.mutex.reset();
    return lock;
}

UnpackLock lockExtractionDirectory() {
    return lockDirectory(extractionDirectory, INFINITE);
}

UnpackLock tryLockDirectory(const wchar_t* directory) {
    return lockDirectory(directory, 0);
}

UnpackLock::~UnpackLock() {
    if (mutex) ReleaseMutex(mutex.get());
}

void holdDirectoryInUse() {
    wchar_t name[kObjectNameCapacity];
    inUseObjectName(extractionDirectory, name);
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    // Never closed: the process's end closes it.
    CreateEventW(&inherited, TRUE, FALSE, name);
}

bool directoryInUse(const wchar_t* directory) {
    wchar_t name[kObjectNameCapacity];
    inUseObjectName(directory, name);
    const UniqueKernelHandle held(OpenEventW(SYNCHRONIZE, FALSE, name));
    return held || GetLastError() != ERROR_FILE_NOT_FOUND;
}
